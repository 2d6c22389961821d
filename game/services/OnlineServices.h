// The online services of this run (ads, games service, backend) for the
// game's service components and the leaderboard manager: the one hook between
// them and the application, which owns the services. The application binds
// them right after making them (a test that makes its own binds them
// itself). The hook holds a checked reference: once the services are gone it
// reads as unbound, as it does in runs without services (benchmarks, bare
// scenes), and the components then do nothing. Main thread only.
#pragma once

namespace online {
class PlatformServices;
}  // namespace online

struct OnlineServices {
    static void Bind(online::PlatformServices& services);
    // The bound services, or null.
    static online::PlatformServices* Find();
};
