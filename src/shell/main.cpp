// norvane: the desktop configurator.
#include "shell/configurator_app.h"

int main(int argc, char** argv) {
  // The usage needs no window (nor a display).
  if (norvane::PrintUsageIfAsked(argc, argv)) return 0;
  norvane::CConfiguratorApp app(argc, argv);
  return app.Run();
}
