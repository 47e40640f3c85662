#pragma once
// The GPU layer: a small WebGPU-shaped interface over Vulkan 1.3.
#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/instance.h"
#include "gpu/surface.h"
#include "gpu/types.h"
