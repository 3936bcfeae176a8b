// The host's picture files in their standard formats: indexed PNG pictures, and
// recordings as animated GIF, H.264 in MP4 or FFV1 in Matroska.
#pragma once

#include "common/host/picture_files.h"

namespace host {

PictureFiles& StandardPictureFiles();

}  // namespace host
