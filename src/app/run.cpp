// The start sequence every entry shares: which run mode the command line
// chose, and the network's and the recordings' refusals before the machine
// starts.
#include "app/app.h"
#include "frontend/frontend.h"
#include "net/net.h"

namespace app {

void Run(const ProgramOptions& options, StartMachine startMachine) {
  if (options.Mode == RunMode::Join || options.Mode == RunMode::Watch) {
    net::PrepareViewer(options.Net, options.Mode == RunMode::Watch);
    startMachine();
    net::RunViewer();
  }
  EnterRecordingModes(options, startMachine);
  if (options.Net.Host) net::PrepareHost(options.Net);
  startMachine();
  ProgramMain(options);
}

}  // namespace app
