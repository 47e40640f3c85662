/*
 * Creates the Vulkan instance, window surfaces, adapters and devices for the GPU layer.
 * Instance::create turns on whichever surface, portability and debug extensions the loader offers
 * and, when validation is requested, the validation layer with synchronization checks. Its debug
 * messenger sends driver messages to the log and counts errors and warnings in the InstanceCore
 * that the Instance, its surfaces and its adapters share. request_adapter scans the physical
 * devices for one with Vulkan 1.3, dynamic rendering and a suitable graphics queue family, and
 * keeps the best one by rank. request_device then checks the requested limits, creates the logical
 * device with one queue and a command pool, and fills the DeviceCore that the returned Device and
 * Queue share.
 */
#include "gpu/instance.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <SDL_vulkan.h>
#include <fmt/format.h>

#include "gpu/objects.h"
#include "platform/display_env.h"
#include "platform/logging.h"

namespace gpu {

using namespace detail;

// Picks the log level from the first matching severity bit in the order error, warning, info, then
// anything else. Errors and warnings also increment the counters on the InstanceCore passed as
// user data, which error_count and warning_count read. A null message is logged as empty text.
// Returning VK_FALSE tells Vulkan not to abort the call that produced the message.
static VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                       VkDebugUtilsMessageTypeFlagsEXT,
                                                       const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    auto& log = logging::logger(logging::gpu_hal_target);
    const char* text = data && data->pMessage ? data->pMessage : "";
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        // The counters are updated with fetch_add because messages can arrive on whichever thread
        // makes the Vulkan call.
        static_cast<InstanceCore*>(user)->errors.fetch_add(1);
        log.error("{}", text);
    } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        static_cast<InstanceCore*>(user)->warnings.fetch_add(1);
        log.warn("{}", text);
    } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT) {
        log.info("{}", text);
    } else {
        log.trace("{}", text);
    }
    return VK_FALSE;
}

// Every severity: the log filter decides what is shown (the GPU targets from WARN up by default).
static VkDebugUtilsMessengerCreateInfoEXT messenger_info(InstanceCore* core) {
    auto m = vk_struct<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    m.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT |
                        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                    VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    m.pfnUserCallback = on_debug_message;
    // The callback casts this pointer back to InstanceCore, so the core must outlive every
    // messenger built from this struct.
    m.pUserData = core;
    return m;
}

static bool has(const std::vector<VkExtensionProperties>& list, const char* name) {
    return std::ranges::any_of(list, [&](const auto& e) { return std::strcmp(e.extensionName, name) == 0; });
}

Result<Instance> Instance::create(const InstanceDescriptor& desc) {
    // The usual two-call enumeration: the first call reports the count, the second fills a vector
    // of that size.
    std::uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> available(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());

    // Wayland surfaces only where a Wayland display is named, as for the window: with the extension
    // on, Mesa's device selection connects to Wayland, and libwayland complains on standard error
    // when there is none.
    const bool wayland = platform::wayland_display_named();
    std::vector<const char*> extensions;
    for (const char* name : {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface", "VK_KHR_xcb_surface",
                             "VK_KHR_wayland_surface", "VK_KHR_win32_surface", "VK_EXT_metal_surface",
                             VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME, VK_EXT_DEBUG_UTILS_EXTENSION_NAME}) {
        // Only names the loader reports are enabled, so a platform's missing surface extensions
        // are dropped rather than failing creation. The Wayland one is also dropped unless a
        // display is named. For example, on a Windows loader only the generic surface, win32 and,
        // if present, debug utils names survive.
        if (has(available, name) && (wayland || std::strcmp(name, "VK_KHR_wayland_surface") != 0)) extensions.push_back(name);
    }
    auto core = std::make_shared<InstanceCore>();
    // This matches whether the name was pushed above, since the debug utils name never meets the
    // Wayland exclusion.
    core->debug_utils = has(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);

    std::vector<const char*> layers;
    // Synchronization checks catch writes that the GPU may reorder; they come with the layer.
    VkValidationFeatureEnableEXT enables[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    // Built every time but chained into the create info only when validation is requested.
    auto features = vk_struct<VkValidationFeaturesEXT>(VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT);
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = enables;
    if (desc.validation) {
        // Reuses count. Creation fails outright if the layer is absent, rather than silently
        // running without validation.
        vkEnumerateInstanceLayerProperties(&count, nullptr);
        std::vector<VkLayerProperties> available_layers(count);
        vkEnumerateInstanceLayerProperties(&count, available_layers.data());
        const char* validation = "VK_LAYER_KHRONOS_validation";
        if (!std::ranges::any_of(available_layers, [&](const auto& l) { return std::strcmp(l.layerName, validation) == 0; })) {
            return fail("The Vulkan validation layer is not installed");
        }
        layers.push_back(validation);
        std::uint32_t layer_count = 0;
        // Asks the layer itself, not the loader, because the validation features extension is
        // provided by the layer.
        vkEnumerateInstanceExtensionProperties(validation, &layer_count, nullptr);
        std::vector<VkExtensionProperties> layer_extensions(layer_count);
        vkEnumerateInstanceExtensionProperties(validation, &layer_count, layer_extensions.data());
        if (!has(layer_extensions, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME)) {
            return fail("The Vulkan validation layer offers no synchronization checks");
        }
        extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    }

    auto app = vk_struct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.apiVersion = VK_API_VERSION_1_3;
    auto info = vk_struct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    info.pApplicationInfo = &app;
    // Lets the loader list portability (non-conformant) implementations, which it otherwise hides.
    if (has(available, VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME)) {
        info.flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
    }
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    // Chained here too, so that what the instance's creation reports reaches the log.
    auto creation_messenger = messenger_info(core.get());
    // The chain becomes info, then features (with validation), then the creation messenger (with
    // debug utils), then null. Inserting features in front of whatever is already there keeps both
    // reachable. The const_cast only bridges pNext's const void* to features.pNext's void*.
    if (core->debug_utils) info.pNext = &creation_messenger;
    if (desc.validation) {
        features.pNext = const_cast<void*>(info.pNext);
        info.pNext = &features;
    }
    if (VkResult r = vkCreateInstance(&info, nullptr, &core->instance); r != VK_SUCCESS) {
        return fail("Failed to create the Vulkan instance: {}", vk_result_text(r));
    }

    if (core->debug_utils) {
        // Extension commands are not exported by the loader, so they are fetched through
        // vkGetInstanceProcAddr. A missing entry stays null, and a missing create function leaves
        // the instance without a messenger rather than failing.
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(core->instance, "vkCreateDebugUtilsMessengerEXT"));
        // A fresh struct for the long-lived messenger, which takes over from the creation-time one
        // once vkCreateInstance has returned.
        auto m = messenger_info(core.get());
        if (create) create(core->instance, &m, nullptr, &core->messenger);
        core->set_object_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
            vkGetInstanceProcAddr(core->instance, "vkSetDebugUtilsObjectNameEXT"));
        core->begin_label = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(core->instance, "vkCmdBeginDebugUtilsLabelEXT"));
        core->end_label = reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(core->instance, "vkCmdEndDebugUtilsLabelEXT"));
    }
    return Instance{core};
}

std::uint32_t Instance::error_count() const { return core->errors.load(); }
std::uint32_t Instance::warning_count() const { return core->warnings.load(); }

Result<Surface> Instance::create_surface(std::shared_ptr<SDL_Window> window) const {
    // The surface holds shared ownership of the instance core and, on success, the window, so
    // neither can be destroyed while the surface lives. On failure SDL's error text becomes the
    // failure message.
    auto impl = std::make_shared<SurfaceImpl>();
    impl->instance = core;
    if (!SDL_Vulkan_CreateSurface(window.get(), core->instance, &impl->surface)) return fail("{}", SDL_GetError());
    impl->window = std::move(window);
    return Surface{impl};
}

static DeviceType to_device_type(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
        // Any other or unknown type maps to Other.
        default: return DeviceType::Other;
    }
}

static std::vector<VkExtensionProperties> device_extensions(VkPhysicalDevice physical) {
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> list(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, list.data());
    return list;
}

std::optional<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(core->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    vkEnumeratePhysicalDevices(core->instance, &count, physicals.data());

    // A lower rank is better. Unless LowPower is requested, discrete ranks 0 and integrated 1;
    // LowPower swaps them. Virtual, other and CPU follow at 2, 3 and 4.
    auto rank = [&](DeviceType type) {
        switch (type) {
            case DeviceType::DiscreteGpu: return options.power_preference == PowerPreference::LowPower ? 1 : 0;
            case DeviceType::IntegratedGpu: return options.power_preference == PowerPreference::LowPower ? 0 : 1;
            case DeviceType::VirtualGpu: return 2;
            case DeviceType::Other: return 3;
            case DeviceType::Cpu: return 4;
        }
        return 5;
    };
    std::optional<Adapter> best;
    int best_rank = 99;
    for (VkPhysicalDevice physical : physicals) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(physical, &props);
        // Packed API versions order major before minor before patch, so any 1.3.x or later passes.
        if (props.apiVersion < VK_API_VERSION_1_3) continue;
        DeviceType type = to_device_type(props.deviceType);
        // force_fallback_adapter restricts the search to CPU implementations.
        if (options.force_fallback_adapter && type != DeviceType::Cpu) continue;
        auto features13 = vk_struct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
        auto features = vk_struct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &features13);
        vkGetPhysicalDeviceFeatures2(physical, &features);
        // request_device turns dynamic rendering on unconditionally, so a device without it is
        // skipped here.
        if (!features13.dynamicRendering) continue;
        if (options.compatible_surface && !has(device_extensions(physical), VK_KHR_SWAPCHAIN_EXTENSION_NAME)) continue;

        // Reuses count for the queue family enumeration.
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
        std::vector<VkQueueFamilyProperties> families(count);
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
        // Only the first family that supports graphics and, with a surface, presentation to it is
        // tried per device. That one family serves both drawing and presenting.
        for (std::uint32_t i = 0; i < families.size(); ++i) {
            if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
            if (options.compatible_surface) {
                VkBool32 supported = VK_FALSE;
                vkGetPhysicalDeviceSurfaceSupportKHR(physical, i, options.compatible_surface->raw(), &supported);
                if (!supported) continue;
            }
            // Strict < keeps the first device found among equal ranks. If no device qualifies,
            // best stays empty.
            if (rank(type) < best_rank) {
                best_rank = rank(type);
                best = Adapter{core, physical, i};
            }
            break;
        }
    }
    return best;
}

AdapterInfo Adapter::get_info() const {
    auto driver = vk_struct<VkPhysicalDeviceDriverProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES);
    auto props = vk_struct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &driver);
    vkGetPhysicalDeviceProperties2(physical, &props);
    return AdapterInfo{props.properties.deviceName,
                       props.properties.vendorID,
                       props.properties.deviceID,
                       to_device_type(props.properties.deviceType),
                       driver.driverName,
                       driver.driverInfo,
                       Backend::Vulkan};
}

Result<std::pair<Device, Queue>> Adapter::request_device(const DeviceDescriptor& desc) const {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(physical, &props);
    const auto& have = props.limits;
    const auto& want = desc.required_limits;
    // Fails with the limit's name, as in a request of 8 bind groups against maxBoundDescriptorSets
    // 4: "Limit 'max_bind_groups' value 8 is better than allowed 4".
    auto limit = [](const char* name, std::uint64_t wanted, std::uint64_t allowed) -> Result<> {
        if (wanted > allowed) return fail("Limit '{}' value {} is better than allowed {}", name, wanted, allowed);
        return {};
    };
    // All four checks run while building the list; the loop returns the first failure in listed
    // order.
    for (auto check : {limit("max_texture_dimension_2d", want.max_texture_dimension_2d, have.maxImageDimension2D),
                       limit("max_bind_groups", want.max_bind_groups, have.maxBoundDescriptorSets),
                       limit("max_uniform_buffer_binding_size", want.max_uniform_buffer_binding_size, have.maxUniformBufferRange),
                       limit("max_vertex_attributes", want.max_vertex_attributes, have.maxVertexInputAttributes)}) {
        if (!check) return std::unexpected(check.error());
    }

    auto available = device_extensions(physical);
    std::vector<const char*> extensions;
    // The GUI renderer asks for the dynamic rendering extension by name, although 1.3 has it.
    for (const char* name : {VK_KHR_SWAPCHAIN_EXTENSION_NAME, VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME}) {
        // A missing swapchain extension still yields a device, just one that cannot present.
        if (has(available, name)) extensions.push_back(name);
    }

    // queue_info points at this, so it must stay alive until vkCreateDevice returns.
    float priority = 1.0f;
    auto queue_info = vk_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queue_info.queueFamilyIndex = queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    auto features13 = vk_struct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    features13.dynamicRendering = VK_TRUE;
    auto info = vk_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    info.pNext = &features13;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue_info;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();

    // The core is filled before the device exists. If creation fails, it is dropped along with the
    // Result.
    auto core = std::make_shared<DeviceCore>();
    core->instance = instance;
    core->physical = physical;
    core->queue_family = queue_family;
    core->limits = have;
    // The largest buffer is bounded both by the buffer limit and by what one allocation may hold.
    auto maintenance3 = vk_struct<VkPhysicalDeviceMaintenance3Properties>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES);
    auto maintenance4 = vk_struct<VkPhysicalDeviceMaintenance4Properties>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES, &maintenance3);
    auto props2 = vk_struct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &maintenance4);
    vkGetPhysicalDeviceProperties2(physical, &props2);
    // For example, a maxBufferSize of 4 GiB with a maxMemoryAllocationSize of 1 GiB gives 1 GiB.
    // Both structs are core in 1.3, which the adapter guarantees.
    core->max_buffer_size = std::min(maintenance4.maxBufferSize, maintenance3.maxMemoryAllocationSize);
    core->software_adapter = props2.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    vkGetPhysicalDeviceMemoryProperties(physical, &core->memory_properties);
    if (VkResult r = vkCreateDevice(physical, &info, nullptr, &core->device); r != VK_SUCCESS) {
        return fail("{}", vk_result_text(r));
    }
    vkGetDeviceQueue(core->device, queue_family, 0, &core->queue);
    // With no flags, command buffers from this pool cannot be reset one by one; only through the
    // pool or by freeing them.
    auto pool = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pool.queueFamilyIndex = queue_family;
    if (VkResult r = vkCreateCommandPool(core->device, &pool, nullptr, &core->command_pool); r != VK_SUCCESS) {
        return fail("{}", vk_result_text(r));
    }
    // Gives the device the descriptor's label for debug tools.
    core->name_object(VK_OBJECT_TYPE_DEVICE, reinterpret_cast<std::uint64_t>(core->device), desc.label);
    // The Device and the Queue share the same core, so the VkDevice lives as long as either
    // handle.
    return std::pair{Device{core}, Queue{core}};
}

}  // namespace gpu
