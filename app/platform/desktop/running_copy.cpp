/*
 * Lets a second start of the program reach the first over the session bus. The service connects,
 * exports an object with one method and then asks for a well-known name; callRunningCopy is the
 * other side, which calls that method and waits for the reply. The exported object holds a bare
 * pointer to the service, so the destructor must unregister it.
 */
#include "running_copy.h"

#include "log_line.h"

namespace raze::platform::desktop {
namespace {

constexpr const char* kInterface =
    "<node><interface name='com.mirethal.Raze'><method name='ShowWelcome'/></interface></node>";

GDBusInterfaceInfo* interfaceInfo() {
  // Parsed once and kept for the life of the process, because the returned interface belongs to
  // the node.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  return node->interfaces[0];
}

}  // namespace

std::unique_ptr<RunningCopyService> RunningCopyService::start(std::function<void()> startedAgain) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    logLine("single instance: no session bus; a second start cannot reach this copy");
    return nullptr;
  }
  return std::unique_ptr<RunningCopyService>(
      new RunningCopyService(GObjectPtr<GDBusConnection>(bus), std::move(startedAgain)));
}

RunningCopyService::RunningCopyService(GObjectPtr<GDBusConnection> bus,
                                       std::function<void()> startedAgain)
    : bus_(std::move(bus)), startedAgain_(std::move(startedAgain)) {
  static const GDBusInterfaceVTable vtable{&RunningCopyService::onCall, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a caller that finds the name also
  // finds the method.
  object_ = g_dbus_connection_register_object(bus_.get(), kRunningCopyPath, interfaceInfo(),
                                              &vtable, this, nullptr, nullptr);
  // Without queueing, a copy that finds the name taken does not inherit it later.
  name_ = g_bus_own_name_on_connection(bus_.get(), kRunningCopyName,
                                       G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, nullptr,
                                       nullptr, nullptr);
}

RunningCopyService::~RunningCopyService() {
  // The name goes first, the reverse of the constructor's order.
  if (name_ != 0) g_bus_unown_name(name_);
  if (object_ != 0) g_dbus_connection_unregister_object(bus_.get(), object_);
}

// Runs on the main thread: the object was registered there.
void RunningCopyService::onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                                gpointer self) {
  // Answered before the callback runs, so the caller does not wait for the window. This call also
  // gives up the invocation, which must not be used afterwards.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  auto* service = static_cast<RunningCopyService*>(self);
  if (g_strcmp0(method, "ShowWelcome") == 0 && service->startedAgain_) service->startedAgain_();
}

bool callRunningCopy() {
  GDBusConnection* raw = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (raw == nullptr) return false;
  GObjectPtr<GDBusConnection> bus(raw);
  // Waits up to 3000 ms. The bus name doubles as the interface name here, so it must match the one
  // in the XML.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), kRunningCopyName, kRunningCopyPath, kRunningCopyName, "ShowWelcome", nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, nullptr));
  // The method returns no values, so the arrival of a reply is itself the answer; an error or a
  // timeout gives null.
  return reply != nullptr;
}

}  // namespace raze::platform::desktop
