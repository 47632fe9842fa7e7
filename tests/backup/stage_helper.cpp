// Stages a backup as import_backup does, for tests that kill the staging process.
// Usage: kestrovan-stage-helper <data dir> <archive>; exit status 0 when staged.
#include <iostream>

#include "backup/restore.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const app_lib::Status staged = app_lib::backup::stage_import(argv[1], argv[2]);
  if (!staged) {
    std::cerr << staged.error().text() << "\n";
    return 1;
  }
  return 0;
}
