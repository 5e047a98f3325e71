// Security attributes that open a named object to the current user only. Built once per process.
#pragma once

#include <windows.h>

// The attributes, or null when they cannot be built (the object then gets the default security).
SECURITY_ATTRIBUTES* CurrentUserOnlyAttributes();
