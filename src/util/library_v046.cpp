// Shutdown of the utility library, module "library_v046": releases what the
// library still holds, warns about every file, block file and directory left
// open, and prints the credits banner. The work buffer, worker threads, block
// files and open directories are registries of library facilities this
// program never uses, so they are empty here; they are still walked in order.
// It does not close or free the file records it reports.
#include "util/library_v046.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<unsigned char> workBuffer;  // shared work buffer
bool workBufferOwned = false;           // whether the library allocated it
std::vector<std::thread> workerThreads;
std::vector<std::string> blockFiles;      // names of block files still registered
std::vector<std::string> openDirectories;  // names of directories still open

int CurrentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

}  // namespace

void CloseLibrary() {
  if (workBufferOwned) workBuffer.clear();
  workBuffer.shrink_to_fit();
  workBufferOwned = false;

  // Last registered first; a worker's result is of no use at this point.
  while (!workerThreads.empty()) {
    if (workerThreads.back().joinable()) workerThreads.back().join();
    workerThreads.pop_back();
  }
  workerThreads.shrink_to_fit();

  for (const std::string& name : blockFiles) {
    LogMessage(LOG_WARN, LIBRARY_MODULE, 8503, "CloseLibrary", "the blockfile [%s] was not closed",
               name.c_str());
  }
  for (FileRecord* rec = FileTableHead(); rec != nullptr; rec = rec->next.get()) {
    LogMessage(LOG_WARN, LIBRARY_MODULE, 8509, "CloseLibrary", "the file [%s](%s) was not closed",
               rec->filename.c_str(), rec->mode);
  }
  for (const std::string& name : openDirectories) {
    LogMessage(LOG_WARN, LIBRARY_MODULE, 8516, "CloseLibrary", "the directory [%s] was not closed",
               name.c_str());
  }

  // The year is read for each line, as a run may end across New Year's midnight.
  std::printf("library_v046 utility library (c) 2008-%d the Velmora authors\n", CurrentYear());
  std::printf("LZ4 fast compressor (c) 2011-%d its authors, BSD licence\n", CurrentYear());
  std::printf("modified regular expression library (c) 1986-%d its authors\n", CurrentYear());
  std::printf("directory browsing layer for Windows (c) 2006-%d its authors\n", CurrentYear());
  std::printf("ISAAC pseudo-random generator (c) 1996-%d, public domain\n", CurrentYear());
  std::printf("fnmatch implementation (c) 1989-%d its authors\n", CurrentYear());
}
