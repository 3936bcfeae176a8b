// The host's picture files in their standard formats: indexed PNG pictures and
// animated GIF recordings.
#pragma once

#include "common/host/picture_files.h"

namespace host {

PictureFiles& StandardPictureFiles();

}  // namespace host
