#include "ops/program_expander.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "link/remote.h"
#include "model/catalogue.h"
#include "ops/devices.h"
#include "ops/op_steps.h"
#include "ops/read_back.h"

namespace norvane {

namespace {

constexpr int kWritePauseMs = 120;
constexpr int kLogEventPauseMs = 300;
constexpr int kRestartWaitMs = 1000;
constexpr int kRemotePiece = 8;
constexpr std::uint8_t kEventExpanderProgrammed = 0x41;

}  // namespace

ExpanderImage ProgrammingList(const UnitImage& unit, bool local) {
  ExpanderImage image;
  for (const UnitRange& r : unit.ranges) {
    if (r.writer == UnitWriter::ProgrammingLocal && !local) continue;
    if (r.writer != UnitWriter::Programming && r.writer != UnitWriter::ProgrammingLocal) continue;
    RomBlock b;
    if (r.part == UnitPart::Identity && !local) {
      // Remotely the unit keeps its own system code, tree address and channel.
      b.address = rom::kIdentityRemote;
      b.size = 3;
      std::memcpy(b.data.data(), r.data.data() + 5, 3);
    } else {
      b.address = r.address;
      b.size = r.size;
      std::memcpy(b.data.data(), r.data.data(), r.size);
    }
    if (r.part == UnitPart::FixedBlock) {
      image.trailing.push_back(b);
      continue;
    }
    image.blocks.push_back(b);
    if (r.part == UnitPart::GlobalCopy && !EntryEmpty(r.data.data())) image.globalCopies.push_back(r.device);
  }
  return image;
}

ExpanderImage BuildExpanderImage(const SystemConfig& sys, int n, bool local) {
  if (n < 0 || n >= kExpanderCount) return {};
  return ProgrammingList(BuildUnitImage(sys, n), local);
}

std::vector<RomBlock> BuildProgrammedMemory(const SystemConfig& sys, int n) {
  std::vector<RomBlock> blocks;
  if (n < 0 || n >= kExpanderCount) return blocks;
  const UnitImage unit = BuildUnitImage(sys, n);
  ExpanderImage list = ProgrammingList(unit, true);
  blocks = std::move(list.blocks);
  for (RomBlock& t : list.trailing) blocks.push_back(t);
  for (const UnitRange& r : unit.ranges) {
    if (r.writer != UnitWriter::Device && r.writer != UnitWriter::SystemDevice) continue;
    RomBlock& b = blocks.emplace_back();
    b.address = r.address;
    b.size = r.size;
    std::memcpy(b.data.data(), r.data.data(), r.size);
  }
  return blocks;
}

ChangesPlan PlanChanges(const SystemConfig& sys, int n, const UnitImage& unit, const std::uint8_t* memory) {
  ChangesPlan plan;
  if (n < 0 || n >= kExpanderCount) return plan;
  auto held = [memory](std::uint16_t address) { return memory + (address - rom::kIdentity); };
  auto add = [&plan](std::uint16_t address, const std::uint8_t* data, int size) {
    RomBlock& b = plan.writes.emplace_back();
    b.address = address;
    b.size = size;
    std::memcpy(b.data.data(), data, size);
  };
  auto differs = [&](const UnitRange& r, int size) {
    for (int i = 0; i < size; ++i)
      if (r.Compared(i) && held(r.address)[i] != r.data[static_cast<std::size_t>(i)]) return true;
    return false;
  };

  // The programming list, block by block.
  const ExpanderImage list = ProgrammingList(unit, true);
  for (const std::vector<RomBlock>* blocks : {&list.blocks, &list.trailing})
    for (const RomBlock& b : *blocks)
      if (std::memcmp(held(b.address), b.data.data(), b.size) != 0) plan.writes.push_back(b);

  // Devices the unit holds and the record does not: deleted as device deletion does.
  const ExpanderConfig& e = sys.expander(n);
  const int lastOwn = n == 0 ? kSlotsPerExpander - 1 : kFirstGlobalSlot - 1;
  for (int d = 1; d <= lastOwn; ++d) {
    const std::uint8_t* entry = held(rom::DeviceEntry(d));
    if (e.slots[d].present() || EntryEmpty(entry)) continue;
    add(rom::DeviceEntry(d), EmptyDeviceEntry().data(), 8);
    const std::uint8_t noRadio[3] = {0xFF, 0xFF, 0xFF};
    add(rom::RadioParams(d), noRadio, 3);
    const int block = entry[3] & 0x1F;
    bool blockInUse = false;
    for (int k = 1; k <= lastOwn; ++k)
      blockInUse = blockInUse ||
                   (OwnsControlBlock(sys, n, k) && e.slots[k].present() && e.slots[k].paramIndex() == block);
    if (IsControlType(entry[0] & 0x1F) && !blockInUse) {
      const std::uint8_t zeros[32] = {};
      add(rom::ControlBlock(block), zeros, 32);
    }
    plan.deleted.push_back(d);
  }

  // The record's devices, in the units of device programming without a search:
  // the first 4 bytes of the entry and the control block.
  for (int d = 1; d < kSlotsPerExpander; ++d) {
    if (!DeviceWrittenByDeviceProgramming(sys, n, d)) continue;
    // A device that must be searched over the radio waits for its own programming.
    if (e.slots[d].radioPending()) continue;
    if (EntryEmpty(held(rom::DeviceEntry(d)))) {
      plan.needSearch.push_back(d);
      continue;
    }
    bool search = false;
    for (const UnitRange* r : unit.OfDevice(d)) {
      if (r->part == UnitPart::Entry && differs(*r, 4)) add(r->address, r->data.data(), 4);
      if (r->part == UnitPart::ControlBlock && differs(*r, r->size)) add(r->address, r->data.data(), r->size);
      // Radio parameters reach a device only through its search.
      if (r->part == UnitPart::RadioParams && differs(*r, r->size)) search = true;
    }
    (search ? plan.needSearch : plan.written).push_back(d);
  }
  return plan;
}

// ---------------------------------------------------------------------------
// The operation

namespace {

void ShowError(LinkOperation& op, const std::string& text, const char* caption) {
  op.link.Messages().Show(text, caption, MessageIcon::Error);
}

std::string Percent(int p) { return std::to_string(p) + "%"; }

void SetProgress(LinkOperation& op, int percent) {
  op.host.SetText2(Percent(percent));
  op.host.SetPos(percent);
}

// A run that stopped after its first write has left the expander partly
// written: it needs programming again, and the window says why.
void MarkInterrupted(LinkOperation& op, int n) {
  ExpanderConfig& e = op.config.expander(n);
  if (!e.notProgrammed()) {
    e.setNotProgrammed(true);
    op.config.setSaved(false);
  }
  op.host.SetText1("Программирование прервано: расширитель записан не полностью");
  op.host.Pump();
}

OpResult FinishLocal(LinkOperation& op, int n, std::uint8_t model);

OpResult WriteLocal(LinkOperation& op, int n, std::uint8_t model, const ExpanderImage& image, bool* wrote) {
  op.host.SetText1("Программирование расширителя");
  SetProgress(op, 0);
  const int last = static_cast<int>(image.blocks.size()) - 1;
  for (int i = 0; i <= last; ++i) {
    op.host.Pump();
    if (op.Cancelled()) {
      FinishProgramming(op);
      return kOpTransferFailed;
    }
    const RomBlock& block = image.blocks[i];
    *wrote = true;
    if (WriteMemory(op.link, Memory::Rom, block.address, block.data.data(), block.size) != LinkResult::Ok) {
      op.link.Close();
      return kOpTransferFailed;
    }
    SetProgress(op, last > 0 ? i * 100 / last : 100);
    op.host.Sleep(kWritePauseMs);
  }
  for (const RomBlock& block : image.trailing) {
    if (WriteMemory(op.link, Memory::Rom, block.address, block.data.data(), block.size) != LinkResult::Ok) {
      op.link.Close();
      return kOpTransferFailed;
    }
    op.host.Sleep(kWritePauseMs);
  }

  return FinishLocal(op, n, model);
}

// The end of a local programming: the configuration event and the restart.
OpResult FinishLocal(LinkOperation& op, int n, std::uint8_t model) {
  op.host.SetText2("100%");
  const ConfigEvent event{kEventExpanderProgrammed, 0x80, static_cast<std::uint8_t>(n), 0,
                          static_cast<std::uint8_t>(n * 16)};
  if (LogEvent(op.link, model, event) != kResultOk) return kOpTransferFailed;
  op.host.Sleep(kLogEventPauseMs);
  op.host.SetText1("Перезапуск расширителя ...");
  SetProgress(op, 0);
  if (SendCommand(op.link, Command::Restart) != LinkResult::Ok) {
    op.link.Close();
    return kOpTransferFailed;
  }
  SetProgress(op, 50);
  op.host.Sleep(kRestartWaitMs);
  SetProgress(op, 100);
  return kOpOk;
}

constexpr int kReadWindow = 64;
constexpr std::uint8_t kEventDeviceDeleted = 0x45;

// The unit's memory under the image's ranges, its whole device table, radio
// parameters and control blocks, each 64-byte window read from its first to
// its last byte wanted. False when a read failed (the port is then closed).
bool ReadUnder(LinkOperation& op, const UnitImage& unit, ReadBackMemory& memory) {
  constexpr int kWindows = static_cast<int>(kReadBackSize) / kReadWindow;
  std::vector<int> lo(kWindows, kReadWindow);
  std::vector<int> hi(kWindows, -1);
  auto want = [&](int offset, int size) {
    for (int at = offset; at < offset + size && at < static_cast<int>(kReadBackSize); ++at) {
      const int w = at / kReadWindow;
      lo[w] = std::min(lo[w], at % kReadWindow);
      hi[w] = std::max(hi[w], at % kReadWindow);
    }
  };
  want(8, 8 * (kSlotsPerExpander - 1));
  want(rom::RadioParams(1) - kReadBackBase, 3 * (kSlotsPerExpander - 1));
  want(rom::kControlBlocks - kReadBackBase, 32 * kControlBlocks);
  for (const UnitRange& r : unit.ranges)
    if (r.writer != UnitWriter::SystemDevice) want(r.address - kReadBackBase, r.size);
  int total = 0;
  for (int w = 0; w < kWindows; ++w) total += hi[w] >= 0 ? 1 : 0;
  op.host.SetText1("Сравнение с памятью расширителя");
  SetProgress(op, 0);
  int done = 0;
  for (int w = 0; w < kWindows; ++w) {
    if (hi[w] < 0) continue;
    op.host.Pump();
    if (op.Cancelled()) return false;
    const int offset = kReadWindow * w + lo[w];
    const auto address = static_cast<std::uint16_t>(kReadBackBase + offset);
    if (ReadMemory(op.link, Memory::Rom, address, hi[w] - lo[w] + 1, memory.data() + offset) !=
        LinkResult::Ok) {
      op.link.Close();
      return false;
    }
    SetProgress(op, ++done * 100 / total);
  }
  return true;
}

// Changes only. `unread`: the unit could not be read and nothing was written
// (the caller programs the whole list); otherwise the result of the writing.
OpResult WriteLocalChanges(LinkOperation& op, int n, std::uint8_t model, ChangesPlan& plan, bool* unread,
                           bool* wrote) {
  const SystemConfig& sys = op.config;
  auto memory = std::make_unique<ReadBackMemory>();
  memory->fill(0xFF);
  *unread = false;
  const UnitImage unit = BuildUnitImage(sys, n);
  if (!ReadUnder(op, unit, *memory)) {
    if (op.Cancelled()) {
      FinishProgramming(op);
      return kOpTransferFailed;
    }
    *unread = true;
    return kOpTransferFailed;
  }
  plan = PlanChanges(sys, n, unit, memory->data());

  op.host.SetText1("Программирование расширителя");
  SetProgress(op, 0);
  const int count = static_cast<int>(plan.writes.size());
  for (int i = 0; i < count; ++i) {
    op.host.Pump();
    if (op.Cancelled()) {
      FinishProgramming(op);
      return kOpTransferFailed;
    }
    const RomBlock& block = plan.writes[static_cast<std::size_t>(i)];
    *wrote = true;
    if (WriteMemory(op.link, Memory::Rom, block.address, block.data.data(), block.size) != LinkResult::Ok) {
      op.link.Close();
      return kOpTransferFailed;
    }
    SetProgress(op, (i + 1) * 100 / count);
    op.host.Sleep(kWritePauseMs);
  }
  for (int d : plan.deleted) {
    const ConfigEvent event{kEventDeviceDeleted, 0x80, static_cast<std::uint8_t>(d), 0,
                            static_cast<std::uint8_t>(n * 16)};
    if (LogEvent(op.link, model, event) != kResultOk) return kOpTransferFailed;
  }
  return FinishLocal(op, n, model);
}

OpResult WriteRemote(LinkOperation& op, int n, std::uint8_t coordinatorModel, const ExpanderImage& image,
                     bool* wrote) {
  if (CheckRemoteKnown(op, n) != kResultOk) return kOpRefused;
  const std::uint32_t tree = op.config.expander(n).treeAddress();
  int total = 0;
  for (const RomBlock& block : image.blocks) total += block.size / kRemotePiece + 1;
  Clock& clock = op.link.GetClock();
  const std::int64_t t0 = clock.NowMs();
  int done = 0;
  for (const RomBlock& block : image.blocks) {
    op.host.Pump();
    if (op.Cancelled()) {
      FinishProgramming(op);
      return kOpTransferFailed;
    }
    for (int offset = 0; offset < block.size; offset += kRemotePiece) {
      const int count = std::min(kRemotePiece, block.size - offset);
      *wrote = true;
      const int r = RemoteWrite(op, tree, static_cast<std::uint16_t>(block.address + offset), Memory::Rom,
                                count, block.data.data() + offset);
      if (r != kRemoteOk) {
        // The user's cancel during the answer poll still ends the programming run.
        if (r == kRemoteNoConfirmation && op.host.Cancelled() && op.link.PortOpen()) {
          FinishProgramming(op);
        } else {
          op.link.Close();
        }
        return kOpTransferFailed;
      }
      ++done;
      const double p = static_cast<double>(done) * 100.0 / total;
      const double elapsed = static_cast<double>(clock.NowMs() - t0) / 1000.0;
      char text[256];
      std::snprintf(text, sizeof text, "Программирование свойств : %2.0f%%\nПрошло: %s\nОсталось: %s", p,
                    FormatDuration(elapsed).c_str(), FormatRemaining(p, elapsed).c_str());
      op.host.SetText1(text);
    }
    op.host.Pump();
  }
  const ConfigEvent event{kEventExpanderProgrammed, 0x80, static_cast<std::uint8_t>(n), 0,
                          static_cast<std::uint8_t>(n * 16)};
  if (LogEvent(op.link, coordinatorModel, event) != kResultOk) return kOpTransferFailed;
  return kOpOk;
}

}  // namespace

OpResult ProgramExpander(LinkOperation& op, OperationRequest& req) {
  SystemConfig& sys = op.config;
  const int n = req.expander;
  if (n < 0 || n >= kExpanderCount) return kOpNotTaken;
  op.target = n;

  // 1. Connect; an expander other than the coordinator may still carry the coordinator's code.
  std::uint8_t model = 0;
  if (ConnectTargetFirst(op, &model) != kResultOk) return kOpConnectionFailed;
  const int firstLogin = op.loginExpander;

  // 2. A foreign system code is refused unless the unit is clean.
  Identity id;
  if (CheckIdentity(op, kCheckSystemUnlessClean, &id) != kResultOk) return kOpRefused;
  const int m = id.expanderNumber;
  const bool clean = id.clean();

  // 3. Another expander of a system.
  if (m != n && m != 0 && !clean) {
    ShowError(op, Printf("Расширитель, к которому подключен компьютер, имеет номер %d.", m),
              "Ошибка программирования (различные номера расширителей)");
    op.link.Close();
    return kOpRefused;
  }

  // 4. Connected to the coordinator: the target can be programmed through it.
  const bool remote = m == 0 && n != 0 && !clean;
  if (remote) {
    const MessageAnswer a = op.link.Messages().Show(
        "Расширитель, к которому подключен компьютер, имеет номер 0.\nПрограммирование можно провести "
        "удалённо. \nРасширитель при этом должен удовлетворять след. требованиям: \n1) Он должен был хотя бы "
        "один раз быть запрограммирован локально (через RS232 порт.)\n2) Он должен быть включён и находиться "
        "на связи с КР (РР0).\n\n Будем продолжать удалённое программирование?",
        "Запрос подтверждения", MessageIcon::Question, MessageButtons::YesNo);
    if (a != MessageAnswer::Yes) {
      op.link.Close();
      return kOpRefused;
    }
  }

  // 5. Model check (local) or the earlier local programming (remote).
  const ExpanderConfig& e = sys.expander(n);
  if (!remote) {
    const int code = ModelCode(model);
    const bool connectedLodm = code == 1 || code == 5;
    const bool configuredLodm = e.model() == kModelLodm;
    if (connectedLodm != configuredLodm) {
      char text[512];
      std::snprintf(text, sizeof text, "К компьютеру подключено устройство: %s,\nвместо ожидаемого: %s",
                    std::string(ModelName(model)).c_str(),
                    std::string(ConfiguredModelName(e.model())).c_str());
      ShowError(op, text, "Ошибка программирования.");
      op.link.Close();
      return kOpRefused;
    }
  } else if (!e.programmed()) {
    ShowError(op,
              "Расширитель необходимо хотя бы один раз\nзапрограммировать по RS-232 (либо, если "
              "программирование\nуже проводилось ранее, необходимо сначала считать его свойства)!\n\nТолько "
              "после этого будет возможно провести удалённое программирование.",
              "Ошибка программирования");
    op.link.Close();
    return kOpRefused;
  }

  // 6. Connect again and keep the model byte. Programming only the changes
  // stays in the first connection: the unit on the line and its code are the same.
  const bool changesOnly = req.changesOnly && !remote && !clean;
  if (!changesOnly && ConnectAgain(op, remote, firstLogin, &model) != kResultOk) return kOpConnectionFailed;
  StoreModelByte(sys, remote ? 0 : n, model);

  // 7..10. Build and write the block list.
  const ExpanderImage image = BuildExpanderImage(sys, n, !remote);
  ChangesPlan plan;
  bool wrote = false;
  bool unread = true;
  OpResult r = kOpOk;
  if (changesOnly) {
    r = WriteLocalChanges(op, n, model, plan, &unread, &wrote);
    // The unit could not be read: program it whole, from a new connection
    // with the code the unit took in the first one.
    if (unread && ConnectAgain(op, false, firstLogin, &model) != kResultOk) return kOpConnectionFailed;
  }
  if (unread) r = remote ? WriteRemote(op, n, model, image, &wrote) : WriteLocal(op, n, model, image, &wrote);
  // 11. A clean expander holds none of its devices yet, from its first write
  // on: a run that breaks off leaves them marked for the next one too.
  ExpanderConfig& target = sys.expander(n);
  if (clean && wrote) {
    for (DeviceSlot& slot : target.slots) {
      if (!slot.present()) continue;
      slot.setStored(false);
      slot.setRadioPending(true);
      slot.setNotProgrammed(true);
    }
    sys.setSaved(false);
  }
  if (r != kOpOk) {
    if (wrote) MarkInterrupted(op, n);
    return r;
  }
  // The devices whose entries now match the record are programmed; those the
  // unit does not hold wait for their search, and the result says so.
  for (int d : plan.written) {
    DeviceSlot& slot = target.slots[d];
    if (slot.stored() && !slot.notProgrammed()) continue;
    slot.setStored(true);
    slot.setNotProgrammed(false);
    sys.setSaved(false);
  }
  if (!plan.needSearch.empty()) {
    std::string list;
    for (int d : plan.needSearch) {
      DeviceSlot& slot = target.slots[d];
      slot.setStored(false);
      slot.setRadioPending(true);
      slot.setNotProgrammed(true);
      list += (list.empty() ? "" : ", ") + std::to_string(d);
    }
    sys.setSaved(false);
    op.link.Messages().Show("Не записаны устройства с адресами " + list +
                                ": расширитель их не хранит или их радиопараметры изменились, нужен поиск "
                                "устройства.",
                            "Программирование изменений", MessageIcon::Warning);
  }
  // The global copies are in the expander only now that every block is written.
  for (int a : image.globalCopies) {
    target.slots[a].setStored(true);
    target.slots[a].setNotProgrammed(false);
  }
  if (!image.globalCopies.empty()) sys.setSaved(false);

  // 12.
  op.link.Close();
  return kOpOk;
}

}  // namespace norvane
