// The exit statuses live with the platform's start-up code, the lowest layer that sets them.
#pragma once

#include "platform/exit_status.h"
