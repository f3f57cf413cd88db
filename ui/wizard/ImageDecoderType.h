// The toolkit's decoder for a picture whose kind was read from its header lives with the
// configuration icons: one function for the icon registration, the settings files and the
// wizard.
#pragma once

#include "config/IconPicture.h"
