// The version both programs print for --version; the build passes the
// project's number, a build without it says so.
#pragma once

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "unknown"
#endif
