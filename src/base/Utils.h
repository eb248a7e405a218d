// Utils: the general routines every module uses, one header per topic. This header includes them
// all, for callers that use many; a module that uses a few includes only their headers.
#pragma once

#include "Utils_cmdline.h"
#include "Utils_diag.h"
#include "Utils_msgbox.h"
#include "Utils_numbers.h"
#include "Utils_once.h"
#include "Utils_os.h"
#include "Utils_paths.h"
#include "Utils_registry.h"
#include "Utils_scramble.h"
#include "Utils_text.h"
#include "Utils_version.h"
#include "Utils_window.h"

// The AutoPlay message (RegisterAutoPlayMsg, GetAutoPlayMsg) belongs to the message box.
#include "KMsgBox.h"
