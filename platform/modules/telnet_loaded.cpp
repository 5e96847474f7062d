// quillm's WrapTelnet: the telnet filter from its module, loaded when a
// caller's line is to speak telnet.
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "platform/module_loader.h"
#include "platform/system_log.h"
#include "platform/telnet_link.h"

namespace vestibar {

namespace {

// Stands for the filter when its module cannot be loaded: a line that
// refuses to open, so the door reports it rather than talk to a telnet
// client without telnet.
class RefusedLink final : public SerialLink {
 public:
  bool LinkOpen(const LinkParams&, int&) override {
    errno = ELIBACC;
    return false;
  }
  void LinkClose() override {}
  void LinkSend(std::string_view) override {}
  int LinkRead() override { return 0; }
  int LinkReady() override { return 0; }
  void LinkPurge() override {}
  int LinkNoCarrier() override { return 0; }
  void LinkSetDtr(int) override {}
  bool LinkHasModem() const override { return false; }
  bool CarrierEventRaised() const override { return false; }
  void ClearCarrierEvent() override {}
  int WaitFd() const override { return -1; }
};

}  // namespace

std::unique_ptr<SerialLink> WrapTelnet(std::unique_ptr<SerialLink> inner, TelnetLimits limits) {
  using Wrap = SerialLink* (*)(SerialLink*, const TelnetLimits*);
  std::string why;
  const auto wrap = reinterpret_cast<Wrap>(ModuleSymbol("quillm-telnet.so", "vestibar_wrap_telnet", why));
  if (wrap == nullptr) {
    SystemLogError("cannot load the telnet filter: " + why);
    return std::make_unique<RefusedLink>();
  }
  return std::unique_ptr<SerialLink>(wrap(inner.release(), &limits));
}

}  // namespace vestibar
