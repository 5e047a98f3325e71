// Security attributes that open the channel's named objects to the current user only; built once per
// process and kept. Null when they cannot be built (the objects then get the default security).
#pragma once

#include <windows.h>

SECURITY_ATTRIBUTES* CurrentUserOnlyAttributes();
