// Utility library, module "library_v046": logger, file table, path tests and
// removal, XML reader and the library shutdown.
#pragma once
#include "util/file_table.h"
#include "util/log.h"
#include "util/paths.h"
#include "util/xml.h"

inline constexpr const char* LIBRARY_MODULE = "library_v046";

// Last call of a normal run: warns about files left open and prints the banner.
void CloseLibrary();
