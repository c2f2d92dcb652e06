// The settings service forwards to the store, which validates, writes and
// publishes; nothing is added here.
#include "service/process/settings.h"
