#pragma once

#include "engine/core/registry.h"

// Advertising, leaderboards and achievements, the backend, and the service
// layers' own widgets.
void registerServicesComponents(engine::Registry& registry);
