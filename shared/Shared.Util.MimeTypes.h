// MIME types of attachment file names and the file extensions of MIME types, from one fixed table.
#pragma once

#include <string>

namespace Shared {

// The type of the file name's extension (any case); "application/octet-stream" when unknown.
std::wstring MimeTypeOfFileName(const std::wstring& AFileName);
// The first extension (with its dot) of the type; parameters after ";" are ignored. Empty for an
// empty or unknown type and for "application/octet-stream".
std::wstring FileExtOfMimeType(const std::wstring& AMimeType);

}  // namespace Shared
