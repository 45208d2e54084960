// norvane: the desktop configurator.
#include "shell/configurator_app.h"

int main(int argc, char** argv) {
  norvane::CConfiguratorApp app(argc, argv);
  return app.Run();
}
