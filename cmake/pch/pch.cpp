// Empty: the target exists to build the precompiled header others reuse.
