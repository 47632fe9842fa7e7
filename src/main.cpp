/*
 * Starts the application and returns zero once run comes back.
 */
#include "shell/run.h"

int main() {
  app_lib::run();
}
