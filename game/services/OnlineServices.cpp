/*
 * Keeps one process-wide checked reference to the services; a later Bind replaces the earlier one.
 */
#include "services/OnlineServices.h"

#include "online/platform_services.h"

namespace {
online::PlatformServicesRef g_bound;
}  // namespace

void OnlineServices::Bind(online::PlatformServices& services) { g_bound = services.ref(); }

online::PlatformServices* OnlineServices::Find() { return g_bound.get(); }
