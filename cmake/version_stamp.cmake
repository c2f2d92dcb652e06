# Writes the version control stamp of the source tree (the build record):
# the commit and its time, empty when the tree is not a git checkout.
# Run at every build; the header only changes when the stamp does.
execute_process(COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${SRC} OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc1)
execute_process(COMMAND git log -1 --format=%cI
  WORKING_DIRECTORY ${SRC} OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0)
  set(rev "")
endif()
if(NOT rc2 EQUAL 0)
  set(when "")
endif()
file(WRITE ${OUT}.tmp "#define FQ_VCS_REVISION \"${rev}\"\n#define FQ_VCS_TIME \"${when}\"\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
