/*
 * Simulates one expander: its RAM and ROM images, a serial request handler, an event ring, a clock
 * derived from the scheduler, and the partition and device state that events change. HandleRequest
 * first runs the scheduler up to the request time. It then applies restart silence, login, the
 * busy window after ROM writes and the access check before dispatching read, write, search,
 * restart and event commands. RAM writes pass through AfterRamWrite, which rebases the clock,
 * follows the model byte and schedules delayed control-byte and key-command work on the shared
 * Scheduler. Those tasks capture this, so the unit must outlive them. MakeEvent stamps events from
 * the clock, AppendEvent stores them at the RAM write index, and ApplyEvent interprets them.
 */
#include "sim/expander_unit.h"

#include <algorithm>
#include <cstring>

#include "model/build_config.h"

namespace norvane::sim {
namespace {

// Counts days from a fixed origin, using years that begin in March so a leap day ends the year;
// only differences of results are used here, so the origin cancels. March 1 is day 0 of its year,
// and January 1 is day 306 of the year before, after y is decremented.
constexpr std::int64_t DaysFromCivil(int y, int m, int d) {  // m 1..12, d 1..31
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

// Clock seconds count from the day this names, which is why the RAM year byte is the year minus
// 2000.
constexpr std::int64_t kEpochDays = DaysFromCivil(2000, 1, 1);

// month0 is zero-based, so February is index 1; 2000 is a leap year by the 400 rule.
int DaysInMonth(int year, int month0) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month0 == 1 && leap ? 29 : kDays[month0];
}

// The half-open ranges [address, address+n) and [lo, lo+size) intersect; adjacent ranges do not,
// so a write that ends just before the clock bytes leaves the clock alone.
bool Overlaps(std::uint16_t address, std::size_t n, std::uint16_t lo, std::size_t size) {
  return address < lo + size && lo < address + n;
}

// The default clock of a new unit: 2024-01-01 00:00:00.
constexpr std::int64_t kDefaultClockSeconds = (DaysFromCivil(2024, 1, 1) - kEpochDays) * 86400;

}  // namespace

// Whole days go through the inverse of DaysFromCivil, and the remainder gives hour, minute and
// second; negative input is taken as zero. Example: 90061 is one day plus 3661 s, so the result is
// day0 1, hour 1, minute 1, second 1 in month0 0 of the origin year.
ClockFields ClockFromSeconds(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  std::int64_t z = seconds / 86400 + kEpochDays + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  ClockFields f;
  f.year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  f.month0 = static_cast<int>(m - 1);
  f.day0 = static_cast<int>(d - 1);
  const std::int64_t s = seconds % 86400;
  f.hour = static_cast<int>(s / 3600);
  f.minute = static_cast<int>(s / 60 % 60);
  f.second = static_cast<int>(s % 60);
  return f;
}

// Each field is clamped before conversion, so a month byte of 12, or day0 30 in a 30-day month,
// lands on the last valid value instead of rolling over. The day clamp uses the already clamped
// year and month.
std::int64_t SecondsFromClock(const ClockFields& f) {
  const int year = std::clamp(f.year, 2000, 2099);
  const int month0 = std::clamp(f.month0, 0, 11);
  const int day0 = std::clamp(f.day0, 0, DaysInMonth(year, month0) - 1);
  const std::int64_t days = DaysFromCivil(year, month0 + 1, day0 + 1) - kEpochDays;
  return days * 86400 + std::clamp(f.hour, 0, 23) * 3600 + std::clamp(f.minute, 0, 59) * 60 +
         std::clamp(f.second, 0, 59);
}

// Splits the build-time 32-bit value into four bytes, most significant first.
AccessCode FactoryAccessCode() {
  const std::uint32_t v = build::kFactoryAccessCodeHex;
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

ExpanderUnit::ExpanderUnit(const ExpanderSetup& setup, Scheduler& scheduler, UnitTiming timing)
    : scheduler_(scheduler), timing_(timing), modelByte_(setup.modelByte), code_(setup.accessCode) {
  rom_.fill(0xFF);
  // A new unit starts as a cleared image, and only a non-clean setup writes an identity over it.
  MakeClean();
  if (!setup.clean) {
    Identity id;
    id.systemCode = setup.systemCode;
    id.treeAddress = setup.treeAddress;
    id.number = setup.number;
    // Only the low five bits of the channel are kept; the byte combines c with c * 16 masked to
    // the high nibble, e.g. channel 5 gives 0x05 | 0x50 = 0x55.
    const int c = setup.radioChannel & 0x1F;
    id.byte4 = static_cast<std::uint8_t>((c & 0x1F) | ((c * 16) & 0xF0));
    id.byte6High = setup.increasedRange ? 0x10 : 0x00;
    // Model 0 with main power supervised and backup power not; other models 0x0F.
    id.byte7 = ModelOfModelByte(modelByte_) == 0 ? 0x0B : 0x0F;
    WriteIdentity(id);
  }
  ram_[kRamModelByte] = modelByte_;
  ram_[kRamEventWriteIndex] = setup.writeIndex;
  ram_[kRamCurrentLevel] = 45;
  ram_[kRamAverageLevel] = 10;
  ram_[kRamLevelSummary] = 10;
  ram_[kRamTraffic] = 3;
  SetFlag(ExpanderFlag::LinkPresent, true);
  clockBaseSeconds_ = kDefaultClockSeconds;
  // The clock base is taken from the scheduler's current time, so ClockSeconds starts at
  // kDefaultClockSeconds and then runs with simulated time.
  clockBaseUs_ = scheduler_.Now();
  RefreshClockBytes();
  RefreshDeviceAreas();
}

// ---------------------------------------------------------------------------
// Serial protocol

ExpanderUnit::Answer ExpanderUnit::Status(std::uint8_t status) { return Answer{status}; }

// Every malformed or unknown request is counted before the bad-request status goes back.
ExpanderUnit::Answer ExpanderUnit::BadRequest() {
  ++stats_.badRequests;
  return Answer{kStatusBadRequest};
}

std::optional<std::vector<std::uint8_t>> ExpanderUnit::HandleRequest(const std::uint8_t* payload,
                                                                     std::size_t n, Micros now) {
  // Running the scheduler first lets delayed control-byte and key-command tasks that are due by
  // now land before the request sees RAM.
  scheduler_.RunUntil(now);
  // During restart downtime the unit gives no answer at all, not even a status, and such requests
  // are not counted.
  if (Silent(now)) return std::nullopt;
  ++stats_.requests;
  if (n == 0) return BadRequest();
  const std::uint8_t command = payload[0];
  // Only codes within the stats array are counted by code; a larger code still counts as a
  // request.
  if (command < stats_.commands.size()) ++stats_.commands[command];
  // Login is handled before the busy window and the access check, so it is the only command that
  // works while busy or logged out.
  if (command == kLogin) return DoLogin(payload, n, now);
  // Codes above kLogEvent are refused here, so the switch only sees codes up to kLogEvent.
  if (command > kLogEvent) return BadRequest();
  if (now < busyUntil_) {
    ++stats_.busyAnswers;
    return Status(kStatusBusy);
  }
  // Everything but the login needs an accepted access code first.
  if (!loggedIn_) return Status(kStatusAccessDenied);
  switch (command) {
    case kReadRam:
      return DoRead(false, payload, n);
    case kReadRom:
      return DoRead(true, payload, n);
    case kWriteRam:
      return DoWrite(false, payload, n);
    case kWriteRom: {
      Answer answer = DoWrite(true, payload, n);
      // Only a successful ROM write starts the busy window, during which every command except
      // login gets kStatusBusy.
      if (answer[0] == kStatusOk) busyUntil_ = now + timing_.romWriteBusyUs;
      return answer;
    }
    case kStartSearch:
      if (n != 1) return BadRequest();
      searchMode_ = true;
      // Clearing bit 7 of the search byte lets HearDevice take a device again.
      ram_[kRamSearch] &= 0x7F;
      if (listener_) listener_->OnSearchStarted(*this);
      return Status(kStatusOk);
    case kStopSearch:
      if (n != 1) return BadRequest();
      searchMode_ = false;
      return Status(kStatusOk);
    case kEndProgramming:
      if (n != 1) return BadRequest();
      // The run is over: the unit takes up its new configuration and the
      // session ends; the next run logs in again.
      searchMode_ = false;
      loggedIn_ = false;
      // Device areas are refreshed so that entries written to ROM during the run get start values
      // and removed ones are zeroed.
      RefreshDeviceAreas();
      return Status(kStatusOk);
    case kRestart:
      if (n != 1) return BadRequest();
      Restart(now);
      return Status(kStatusOk);
    case kLogEvent:
      return DoLogEvent(payload, n);
    default:
      return BadRequest();
  }
}

ExpanderUnit::Answer ExpanderUnit::DoLogin(const std::uint8_t* p, std::size_t n, Micros now) {
  // A login frame is the command plus the four-byte code (5 bytes), optionally followed by a new
  // code (9 bytes).
  if (n != 5 && n != 9) return BadRequest();
  // After a refused login the unit takes no login for 8 seconds; logins after
  // an accepted one are not delayed.
  if (now < loginPausedUntil_) {
    ++stats_.loginsPaused;
    return Status(kStatusLoginPause);
  }
  // Payload bytes 1..4 are compared with the current code; a refusal also ends any session that
  // was open.
  if (!std::equal(code_.begin(), code_.end(), p + 1)) {
    ++stats_.loginsRefused;
    loggedIn_ = false;
    loginPausedUntil_ = now + kLoginPauseUs;
    return Status(kStatusAccessDenied);
  }
  ++stats_.loginsAccepted;
  loggedIn_ = true;
  if (n == 9) {
    AccessCode next{p[5], p[6], p[7], p[8]};
    // A new code of four 0xFF bytes restores the factory code instead of being stored; a new code
    // applies from the next login, and this session stays open.
    const bool reset = std::all_of(next.begin(), next.end(), [](std::uint8_t b) { return b == 0xFF; });
    code_ = reset ? FactoryAccessCode() : next;
  }
  return Status(kStatusOk);
}

ExpanderUnit::Answer ExpanderUnit::DoRead(bool rom, const std::uint8_t* p, std::size_t n) {
  // A read frame is command, address high, address low and count; the answer is the status byte
  // followed by count data bytes.
  if (n != 4) return BadRequest();
  const std::uint16_t address = static_cast<std::uint16_t>(p[1] << 8 | p[2]);
  const std::size_t count = p[3];
  if (count < 1 || count > kMaxDataPerFrame) return BadRequest();
  Answer a(1 + count);
  a[0] = kStatusOk;
  const bool ok = rom ? ReadRom(address, a.data() + 1, count) : ReadRam(address, a.data() + 1, count);
  if (!ok) return BadRequest();
  return a;
}

ExpanderUnit::Answer ExpanderUnit::DoWrite(bool rom, const std::uint8_t* p, std::size_t n) {
  // A write frame carries one to kMaxDataPerFrame data bytes after the three header bytes.
  if (n < 4 || n > 3 + kMaxDataPerFrame) return BadRequest();
  const std::uint16_t address = static_cast<std::uint16_t>(p[1] << 8 | p[2]);
  const bool ok = rom ? WriteRom(address, p + 3, n - 3) : WriteRam(address, p + 3, n - 3);
  if (!ok) return BadRequest();
  return Status(kStatusOk);
}

ExpanderUnit::Answer ExpanderUnit::DoLogEvent(const std::uint8_t* p, std::size_t n) {
  // The older generation keeps no configuration events; revisions up to 2
  // take 4 event bytes, later ones 5.
  if (!KeepsConfigurationEvents(modelByte_)) return BadRequest();
  // The revision is the low nibble of the model byte. Up to revision 2 the frame is the command
  // plus four bytes; later revisions send six bytes, and the high nibble of the sixth byte
  // replaces the unit number MakeEvent put in record byte 4, while the month nibble stays.
  const std::size_t expected = (modelByte_ & 0x0F) <= 2 ? 5 : 6;
  if (n != expected) return BadRequest();
  EventRecord r = MakeEvent(p[1], p[2], p[3], p[4]);
  if (n == 6) r[4] = static_cast<std::uint8_t>((p[5] & 0xF0) | (r[4] & 0x0F));
  AppendEvent(r);
  return Status(kStatusOk);
}

// ---------------------------------------------------------------------------
// Memory

bool ExpanderUnit::ReadRam(std::uint16_t address, std::uint8_t* out, std::size_t n) {
  // The range is checked as a whole before anything is copied; address + n is computed in size_t
  // and cannot wrap.
  if (address + n > kRamSize) return false;
  // Clock bytes are refreshed from the running clock only when the range touches them.
  if (Overlaps(address, n, kRamClock, 6)) RefreshClockBytes();
  std::memcpy(out, ram_.data() + address, n);
  return true;
}

bool ExpanderUnit::WriteRam(std::uint16_t address, const std::uint8_t* data, std::size_t n) {
  if (address + n > kRamSize) return false;
  // A write of part of the clock keeps the current time in the other fields.
  if (Overlaps(address, n, kRamClock, 6)) RefreshClockBytes();
  std::memcpy(ram_.data() + address, data, n);
  // AfterRamWrite sees the written bytes together with the refreshed ones, so a partial clock
  // write rebases on both.
  AfterRamWrite(address, n);
  return true;
}

bool ExpanderUnit::ReadRom(std::uint16_t address, std::uint8_t* out, std::size_t n) const {
  // ROM is addressed from kRomBase; addresses below it, or ranges running past its end, are
  // refused as a whole.
  if (address < kRomBase || address - kRomBase + n > kRomSize) return false;
  std::memcpy(out, rom_.data() + (address - kRomBase), n);
  return true;
}

bool ExpanderUnit::WriteRom(std::uint16_t address, const std::uint8_t* data, std::size_t n) {
  if (address < kRomBase || address - kRomBase + n > kRomSize) return false;
  std::memcpy(rom_.data() + (address - kRomBase), data, n);
  stats_.romBytesWritten += static_cast<int>(n);
  return true;
}

std::uint16_t ExpanderUnit::RamWord(std::uint16_t address) const {
  // Words are little-endian and wrap at the end of RAM, so the high byte of a word at the last
  // address comes from address 0.
  return static_cast<std::uint16_t>(ram_[address % kRamSize] | ram_[(address + 1) % kRamSize] << 8);
}

void ExpanderUnit::SetRamWord(std::uint16_t address, std::uint16_t v) {
  ram_[address % kRamSize] = static_cast<std::uint8_t>(v);
  ram_[(address + 1) % kRamSize] = static_cast<std::uint8_t>(v >> 8);
}

std::uint8_t ExpanderUnit::RomByte(std::uint16_t address) const {
  // Addresses outside ROM read as 0xFF instead of failing.
  if (address < kRomBase || static_cast<std::size_t>(address - kRomBase) >= kRomSize) return 0xFF;
  return rom_[address - kRomBase];
}

// The window maps the start address; the bytes follow it. Bytes beyond the
// end of a memory read as 0xFF and are not written.
void ExpanderUnit::RemoteRead(bool ram, std::uint16_t offset, std::uint8_t* out, std::size_t n) {
  // RAM offsets keep only their low 12 bits; ROM offsets go through RemoteRomAddress.
  const std::uint16_t start = ram ? static_cast<std::uint16_t>(offset & 0x0FFF) : RemoteRomAddress(offset);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a = start + i;
    if (ram) {
      out[i] = a < kRamSize ? ram_[a] : 0xFF;
    } else {
      // Addresses past 0xFFFF are pinned to 0xFFFF so the cast cannot wrap back to low addresses.
      out[i] = RomByte(static_cast<std::uint16_t>(std::min<std::size_t>(a, 0xFFFF)));
    }
  }
  // The bytes were copied before the clock was refreshed, so the in-range part is copied again to
  // carry the current time.
  if (ram && Overlaps(start, n, kRamClock, 6)) {
    RefreshClockBytes();
    for (std::size_t i = 0; i < n && start + i < kRamSize; ++i) out[i] = ram_[start + i];
  }
}

void ExpanderUnit::RemoteWrite(bool ram, std::uint16_t offset, const std::uint8_t* data, std::size_t n) {
  const std::uint16_t start = ram ? static_cast<std::uint16_t>(offset & 0x0FFF) : RemoteRomAddress(offset);
  if (ram) {
    // Only the part that fits is written, through WriteRam so the usual write effects follow; a
    // start past the end writes nothing.
    const std::size_t fit = start < kRamSize ? std::min(n, kRamSize - start) : 0;
    if (fit > 0) WriteRam(start, data, fit);
  } else {
    const std::size_t end = kRomBase + kRomSize;
    const std::size_t fit = start < end ? std::min(n, end - start) : 0;
    if (fit > 0) WriteRom(start, data, fit);
  }
}

void ExpanderUnit::AfterRamWrite(std::uint16_t address, std::size_t n) {
  // A write touching the clock rebases it: the six bytes are read back as year byte modulo 100
  // plus 2000, zero-based month and day, hour, minute and second, clamped by SecondsFromClock, and
  // the clock then counts on from now.
  if (Overlaps(address, n, kRamClock, 6)) {
    ClockFields f;
    f.year = 2000 + ram_[kRamClock] % 100;
    f.month0 = ram_[kRamClock + 1];
    f.day0 = ram_[kRamClock + 2];
    f.hour = ram_[kRamClock + 3];
    f.minute = ram_[kRamClock + 4];
    f.second = ram_[kRamClock + 5];
    clockBaseSeconds_ = SecondsFromClock(f);
    clockBaseUs_ = scheduler_.Now();
    RefreshClockBytes();
  }
  // The model byte is followed only when the write starts exactly at it.
  if (address == kRamModelByte && n >= 1) modelByte_ = ram_[kRamModelByte];
  // Each nonzero control byte in the written range schedules its own delivery; writing zero
  // schedules nothing.
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a = address + i;
    if (a >= kRamControlBytes && a < kRamControlBytes + 64 && ram_[a] != 0)
      ControlByteWritten(static_cast<int>(a - kRamControlBytes), ram_[a]);
  }
  // The key command is taken once its second byte (the command) is written.
  if (Overlaps(address, n, kRamKeyCommand + 1, 1) && ram_[kRamKeyCommand] != 0) KeyCommandWritten();
  // The listener is told last, after the clock, model and scheduled work are in place.
  if (listener_) listener_->OnRamWritten(*this, address, n);
}

// A control byte goes out to the device at the next radio contact and is then
// cleared; a read request (0x14) to a control unit brings its answer back.
void ExpanderUnit::ControlByteWritten(int device, std::uint8_t value) {
  // The delivery task checks that the byte still holds the same value, so a byte cleared or
  // changed before delivery is not delivered by this older task.
  const Micros due = scheduler_.Now() + timing_.deviceDelayUs;
  scheduler_.At(due, [this, device, value] {
    const std::uint16_t a = static_cast<std::uint16_t>(kRamControlBytes + device);
    if (ram_[a] != value) return;
    ram_[a] = 0;
    deliveredControl_[device & 63] = value;
    if (value == 0x14 && DevicePresent(device) && DeviceType(device) == 14) {
      // The unit answers with its keys: keys 1..7 in bits 1..7 of the first
      // byte, keys 8..16 from bit 0 of the second byte on.
      const std::uint16_t keys = controlUnitKeys_[device & 63];
      // Example: keys 1 and 8 set (0x0081) give a first byte of 0x02 and a second byte of 0x01.
      std::array<std::uint8_t, 3> ans = {static_cast<std::uint8_t>((keys & 0x7F) << 1),
                                         static_cast<std::uint8_t>(keys >> 7), static_cast<std::uint8_t>(keys >> 15)};
      // An answer set by SetControlUnitAnswer replaces the computed one until the next key command
      // clears it.
      if (controlUnitAnswerSet_[device & 63]) ans = controlUnitAnswers_[device & 63];
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(device), ans[0], ans[1], ans[2]};
      // The answer area holds the device address followed by the three answer bytes.
      std::memcpy(ram_.data() + kRamControlUnitAnswer, bytes, 4);
    }
  });
}

// Key registration in a control unit: the unit takes the command (0x0895
// reads 0), sends it to the device through its control byte, and logs the
// outcome (event 0x46; byte 1 bit 7 set for a delete).
void ExpanderUnit::KeyCommandWritten() {
  const int device = ram_[kRamKeyCommand] & 63;
  const std::uint8_t command = ram_[kRamKeyCommand + 1];
  // Each new key command bumps the serial, so when another is written before the first stage runs,
  // only the latest proceeds.
  const std::uint32_t serial = ++keyCommandSerial_;
  const Micros t0 = scheduler_.Now();
  // First stage, after half the device delay: the command area is cleared and the command is put
  // straight into the device's control byte, bypassing WriteRam so no separate delivery is
  // scheduled. Second stage, a full delay later: the control byte is cleared if it still holds the
  // command.
  scheduler_.At(t0 + timing_.deviceDelayUs / 2, [this, device, command, serial] {
    if (serial != keyCommandSerial_) return;
    ram_[kRamKeyCommand] = 0;
    ram_[kRamKeyCommand + 1] = 0;
    ram_[kRamControlBytes + device] = command;
    scheduler_.At(scheduler_.Now() + timing_.deviceDelayUs, [this, device, command] {
      if (ram_[kRamControlBytes + device] == command) ram_[kRamControlBytes + device] = 0;
      if (!DevicePresent(device) || DeviceType(device) != 14) return;
      // Bits 7..5 select the action: 0xE0 deletes and 0xC0 adds, and the low five bits are the
      // key. A delete with key 0 clears all keys. Example: 0xC3 sets bit 2 for key 3, and 0xE3
      // clears it.
      const bool remove = (command & 0xE0) == 0xE0;
      const int key = command & 0x1F;
      std::uint16_t& keys = controlUnitKeys_[device & 63];
      if (remove && key == 0) keys = 0;
      if (key >= 1 && key <= 16 && (remove || (command & 0xE0) == 0xC0)) {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << (key - 1));
        keys = static_cast<std::uint16_t>(remove ? keys & ~bit : keys | bit);
      }
      controlUnitAnswerSet_[device & 63] = false;
      // The event is logged whenever the device is a control unit, even if the command changed no
      // key; byte 2 is the key number and byte 3 is type 14.
      const EventRecord record =
          MakeEvent(0x46, static_cast<std::uint8_t>(device | (remove ? 0x80 : 0x00)), command & 0x1F, 14);
      AppendEvent(record);
      if (listener_) listener_->OnDeviceEvent(*this, record);
    });
  });
}

// ---------------------------------------------------------------------------
// Identity

std::uint16_t ExpanderUnit::SystemCode() const { return static_cast<std::uint16_t>(rom_[0] << 8 | rom_[1]); }

std::uint16_t ExpanderUnit::TreeAddress() const {
  // The 10-bit tree address spans ROM bytes 2 and 3: the top eight bits in byte 2 and the low two
  // in bits 7..6 of byte 3, e.g. 0x181 is stored as 0x60 and 0x40.
  return static_cast<std::uint16_t>((rom_[2] << 2) | (rom_[3] >> 6));
}

void ExpanderUnit::WriteIdentity(const Identity& id) {
  rom_[0] = static_cast<std::uint8_t>(id.systemCode >> 8);
  rom_[1] = static_cast<std::uint8_t>(id.systemCode);
  rom_[2] = static_cast<std::uint8_t>(id.treeAddress >> 2);
  rom_[3] = static_cast<std::uint8_t>((id.treeAddress & 3) << 6);
  rom_[4] = id.byte4;
  rom_[5] = id.byte5;
  // Byte 6 keeps the high nibble of byte6High and the number's low four bits, so numbers above 15
  // are cut to four bits.
  rom_[6] = static_cast<std::uint8_t>((id.byte6High & 0xF0) | (id.number & 0x0F));
  rom_[7] = id.byte7;
}

// The image that clearing writes: 0x6000..0x6FFF with empty device entries,
// partitions arming only themselves, the default interference criterion and
// an empty event log; the global-partition tables zero; the rest erased.
void ExpanderUnit::MakeClean() {
  rom_.fill(0xFF);
  std::fill(rom_.begin(), rom_.begin() + 0x800, 0x00);
  // Device entries are eight bytes each from ROM offset 0; a first byte of 0xFF or 0x00 makes
  // DevicePresent treat the entry as absent.
  for (int d = 0; d < 64; ++d) rom_[8 * d] = 0xFF;
  rom_[7] = ModelOfModelByte(modelByte_) == 0 ? 0x08 : 0x0C;
  for (int p = 0; p < 16; ++p) {
    const std::uint16_t set = static_cast<std::uint16_t>(1u << p);
    // Partition p gets a little-endian 16-bit mask with only bit p set, at offset 0x642 + 4p.
    rom_[0x642 + 4 * p] = static_cast<std::uint8_t>(set);
    rom_[0x643 + 4 * p] = static_cast<std::uint8_t>(set >> 8);
  }
  rom_[0x7A4] = 40;
  rom_[0x7A5] = 10;
  std::fill(rom_.begin() + (kRomGlobalMembership - kRomBase),
            rom_.begin() + (kRomGlobalMembership - kRomBase) + 512, 0x00);
  RefreshDeviceAreas();
}

void ExpanderUnit::SetModelByte(std::uint8_t modelByte) {
  modelByte_ = modelByte;
  ram_[kRamModelByte] = modelByte;
}

// ---------------------------------------------------------------------------
// Event log and clock

EventRecord ExpanderUnit::EventAt(int slot) const {
  EventRecord r;
  // The slot is taken modulo 256, and each record is read as 8 bytes.
  std::memcpy(r.data(), rom_.data() + (kRomEventLog - kRomBase) + kEventRecordSize * (slot & 0xFF), 8);
  return r;
}

void ExpanderUnit::AppendEvent(const EventRecord& record) {
  // The write index is one RAM byte, so after slot 255 it wraps to 0 and the ring overwrites its
  // oldest record.
  const std::uint8_t slot = ram_[kRamEventWriteIndex];
  std::memcpy(rom_.data() + (kRomEventLog - kRomBase) + kEventRecordSize * slot, record.data(), 8);
  ram_[kRamEventWriteIndex] = static_cast<std::uint8_t>(slot + 1);
}

EventRecord ExpanderUnit::MakeEvent(std::uint8_t code, std::uint8_t byte1, std::uint8_t byte2,
                                    std::uint8_t byte3) const {
  const ClockFields f = ClockFromSeconds(ClockSeconds());
  EventRecord r{};
  r[0] = code;
  r[1] = byte1;
  r[2] = byte2;
  r[3] = byte3;
  // The time is packed into four bytes: number and month in byte 4, day and the hour's top three
  // bits in byte 5, the hour's low two bits and the minute in byte 6, and seconds in byte 7; the
  // year is not stored. Example: day0 9, hour 13, minute 5 give byte 5 = 0x48 | 3 = 0x4B and byte
  // 6 = 0x40 | 5 = 0x45.
  r[4] = static_cast<std::uint8_t>((Number() << 4) | (f.month0 & 0x0F));
  r[5] = static_cast<std::uint8_t>((f.day0 << 3) | ((f.hour >> 2) & 7));
  r[6] = static_cast<std::uint8_t>(((f.hour & 3) << 6) | (f.minute & 0x3F));
  r[7] = static_cast<std::uint8_t>(f.second & 0x3F);
  return r;
}

void ExpanderUnit::SetClock(int year, int month0, int day0, int hour, int minute, int second) {
  clockBaseSeconds_ = SecondsFromClock({year, month0, day0, hour, minute, second});
  clockBaseUs_ = scheduler_.Now();
  RefreshClockBytes();
}

std::int64_t ExpanderUnit::ClockSeconds() const {
  // Adds the whole seconds of simulated time since the last rebase; fractions are dropped, so the
  // clock ticks only on each full second after the rebase.
  return clockBaseSeconds_ + (scheduler_.Now() - clockBaseUs_) / 1'000'000;
}

void ExpanderUnit::RefreshClockBytes() {
  const ClockFields f = ClockFromSeconds(ClockSeconds());
  // The year byte is the year minus 2000, which AfterRamWrite reads back modulo 100.
  ram_[kRamClock] = static_cast<std::uint8_t>(f.year - 2000);
  ram_[kRamClock + 1] = static_cast<std::uint8_t>(f.month0);
  ram_[kRamClock + 2] = static_cast<std::uint8_t>(f.day0);
  ram_[kRamClock + 3] = static_cast<std::uint8_t>(f.hour);
  ram_[kRamClock + 4] = static_cast<std::uint8_t>(f.minute);
  ram_[kRamClock + 5] = static_cast<std::uint8_t>(f.second);
}

// ---------------------------------------------------------------------------
// State areas

std::uint16_t ExpanderUnit::PartitionWord(PartitionTable table, int index) const {
  // The index is taken modulo 16, so each table is 16 words, two bytes apart, from the table's RAM
  // address.
  return RamWord(static_cast<std::uint16_t>(static_cast<std::uint16_t>(table) + 2 * (index & 15)));
}

void ExpanderUnit::SetPartitionWord(PartitionTable table, std::uint16_t word, int index) {
  SetRamWord(static_cast<std::uint16_t>(static_cast<std::uint16_t>(table) + 2 * (index & 15)), word);
}

bool ExpanderUnit::Flag(ExpanderFlag flag, int bit) const {
  // Each flag kind is one 16-bit word after kRamExpanderFlags, and bit picks one of its 16 bits.
  return (RamWord(static_cast<std::uint16_t>(kRamExpanderFlags + 2 * static_cast<int>(flag))) >> (bit & 15)) &
         1;
}

void ExpanderUnit::SetFlag(ExpanderFlag flag, bool on, int bit) {
  const std::uint16_t a = static_cast<std::uint16_t>(kRamExpanderFlags + 2 * static_cast<int>(flag));
  std::uint16_t w = RamWord(a);
  const std::uint16_t m = static_cast<std::uint16_t>(1u << (bit & 15));
  SetRamWord(a, static_cast<std::uint16_t>(on ? (w | m) : (w & ~m)));
}

void ExpanderUnit::SetBypass(int device, bool bypassed) {
  const std::uint64_t m = std::uint64_t{1} << (device & 63);
  bypassed_ = bypassed ? (bypassed_ | m) : (bypassed_ & ~m);
}

void ExpanderUnit::SetControlUnitAnswer(int device, std::array<std::uint8_t, 3> answer) {
  controlUnitAnswers_[device & 63] = answer;
  controlUnitAnswerSet_[device & 63] = true;
}

namespace {

constexpr std::uint8_t kDeviceTamper = 1 << 0;
constexpr std::uint8_t kDeviceBattery = 1 << 1;
constexpr std::uint8_t kDeviceViolated = 1 << 3;
constexpr std::uint8_t kDeviceNoLink = 1 << 7;

// Types whose violation is a fire: fire detectors and manual call points.
bool FireType(int type) { return type == 2 || type == 5; }

}  // namespace

void ExpanderUnit::ArmPartitions(std::uint16_t partitions, bool armed) {
  // Arming ORs the mask into the armed word and disarming clears those bits; other partitions keep
  // their state.
  const std::uint16_t w = PartitionWord(PartitionTable::Armed);
  SetPartitionWord(PartitionTable::Armed,
                   static_cast<std::uint16_t>(armed ? (w | partitions) : (w & ~partitions)));
}

void ExpanderUnit::ResetPartitions(std::uint16_t partitions) {
  // The latched tables of the given partitions are cleared first, then the state of every present
  // device in them, and then the violated word is rebuilt.
  for (PartitionTable t : {PartitionTable::Fire, PartitionTable::FireAttention, PartitionTable::Alarm,
                           PartitionTable::Fault, PartitionTable::Tamper, PartitionTable::Duress})
    SetPartitionWord(t, static_cast<std::uint16_t>(PartitionWord(t) & ~partitions));
  for (int d = 1; d < 64; ++d)
    if (DevicePresent(d) && (partitions >> DevicePartition(d) & 1)) SetDeviceState(d, 0);
  RecomputeViolated();
}

// A partition is violated while one of its devices is.
void ExpanderUnit::RecomputeViolated() {
  std::uint16_t violated = 0;
  for (int d = 1; d < 64; ++d)
    if (DevicePresent(d) && (DeviceState(d) & kDeviceViolated)) violated |= 1u << DevicePartition(d);
  SetPartitionWord(PartitionTable::Violated, violated);
}

void ExpanderUnit::ApplyEvent(const EventRecord& r) {
  const std::uint8_t code = r[0];
  const bool occurred = (r[1] & 0x80) != 0;
  const int device = r[1] & 0x3F;
  // A partition mask in byte 2, bank 9..16 when byte 1 bit 6 is set.
  const auto mask = static_cast<std::uint16_t>((r[1] & 0x40) ? r[2] << 8 : r[2]);
  auto raise = [this](PartitionTable t, int partition) {
    SetPartitionWord(t, static_cast<std::uint16_t>(PartitionWord(t) | 1u << partition));
  };
  // Sets or clears one state bit of the device named in byte 1 and, only on occurrence, latches
  // its partition in the given table; a restoration never clears the latch, only ResetPartitions
  // does.
  auto deviceBit = [&](std::uint8_t bit, PartitionTable latch) {
    if (!DevicePresent(device)) return;
    const std::uint8_t s = DeviceState(device);
    SetDeviceState(device, static_cast<std::uint8_t>(occurred ? (s | bit) : (s & ~bit)));
    if (occurred) raise(latch, DevicePartition(device));
  };
  switch (code) {
    case 0x00:  // armed (occurred) or disarmed
      ArmPartitions(mask, occurred);
      break;
    case 0x02:  // reset by a user
      if (occurred) ResetPartitions(mask);
      break;
    case 0x10: {  // a zone alarm and its restoration
      if (!DevicePresent(device)) break;
      const int p = DevicePartition(device);
      const std::uint8_t s = DeviceState(device);
      SetDeviceState(device,
                     static_cast<std::uint8_t>(occurred ? (s | kDeviceViolated) : (s & ~kDeviceViolated)));
      // A fire-type device raises Fire whether or not its partition is armed; other types raise
      // Alarm only in an armed partition, so a violation while disarmed marks only the device and
      // the violated word.
      if (occurred && FireType(DeviceType(device)))
        raise(PartitionTable::Fire, p);
      else if (occurred && (PartitionWord(PartitionTable::Armed) >> p & 1))
        raise(PartitionTable::Alarm, p);
      RecomputeViolated();
      break;
    }
    case 0x21:  // backup battery low
      deviceBit(kDeviceBattery, PartitionTable::Fault);
      break;
    case 0x23:  // radio link with the device lost
      deviceBit(kDeviceNoLink, PartitionTable::Fault);
      break;
    case 0x70:  // housing opened
      deviceBit(kDeviceTamper, PartitionTable::Tamper);
      break;
    case 0x33:  // mains
      // The mains flag follows occurrence directly and is not latched.
      SetFlag(ExpanderFlag::MainPowerFault, occurred);
      break;
    default:
      break;
  }
}

bool ExpanderUnit::DevicePresent(int device) const {
  // Only addresses 1..63 can hold devices.
  if (device < 1 || device > 63) return false;
  const std::uint8_t b0 = rom_[8 * device];
  return b0 != 0xFF && b0 != 0x00;
}

void ExpanderUnit::RefreshDeviceAreas() {
  for (int d = 1; d < 64; ++d) {
    if (DevicePresent(d)) {
      // Nonzero values are kept, so readings changed elsewhere survive a refresh; only empty slots
      // get start values, e.g. device 5 gets level 20 + 35 % 30 = 25 and link age 1 + 5 % 5 = 1.
      if (ram_[kRamDeviceLevels + d] == 0)
        ram_[kRamDeviceLevels + d] = static_cast<std::uint8_t>(20 + (d * 7) % 30);
      if (ram_[kRamDeviceLinkAge + d] == 0)
        ram_[kRamDeviceLinkAge + d] = static_cast<std::uint8_t>(1 + d % 5);
      // Type-2 devices below address 32 get readings in two 32-byte halves: smoke at d and heat at
      // 32 + d.
      if (DeviceType(d) == 2 && d < 32 && ram_[kRamFireReadings + d] == 0 &&
          ram_[kRamFireReadings + 32 + d] == 0) {
        ram_[kRamFireReadings + d] = 10;       // smoke
        ram_[kRamFireReadings + 32 + d] = 73;  // heat, about 20 °C
      }
    } else {
      // Areas of absent devices are zeroed, so a device removed from ROM loses its readings at the
      // next refresh.
      ram_[kRamDeviceLevels + d] = 0;
      ram_[kRamDeviceLinkAge + d] = 0;
      if (d < 32) ram_[kRamFireReadings + d] = ram_[kRamFireReadings + 32 + d] = 0;
    }
  }
}

// ---------------------------------------------------------------------------
// Search, restart

bool ExpanderUnit::HearDevice(RadioDevice& device) {
  // A device is taken only in search mode and only once per search: taking one sets bit 7 of the
  // search byte, which blocks further devices until kStartSearch clears it.
  if (!searchMode_ || (ram_[kRamSearch] & 0x80) != 0) return false;
  // The device learns the type and radio parameters the PC put at 0x0030.
  device.learned = true;
  std::memcpy(device.learnedParams.data(), ram_.data() + kRamSearch, 4);
  const bool rangeProblem = IncreasedRange() && !device.increasedRange;
  // The search byte reports the device type in its low five bits, and 0x20 when the unit works at
  // increased range but the device does not.
  ram_[kRamSearch] = static_cast<std::uint8_t>(0x80 | (device.type & 0x1F) | (rangeProblem ? 0x20 : 0x00));
  ram_[kRamFoundVariant] = static_cast<std::uint8_t>((device.variant & 7) << 5);
  std::memcpy(ram_.data() + kRamFoundIdentity, device.identity.data(), 4);
  return true;
}

void ExpanderUnit::Restart(Micros now) {
  ++stats_.restarts;
  loggedIn_ = false;
  searchMode_ = false;
  // HandleRequest gives no answer until silentUntil_. Clearing the control bytes also makes
  // pending delivery tasks find their byte changed, so they do nothing.
  silentUntil_ = now + timing_.restartDowntimeUs;
  std::fill(ram_.begin() + kRamRequestBuffer, ram_.begin() + kRamRequestBuffer + kRemoteBufferSize, 0);
  std::fill(ram_.begin() + kRamAnswerBuffer, ram_.begin() + kRamAnswerBuffer + kRemoteBufferSize, 0);
  std::fill(ram_.begin() + kRamControlBytes, ram_.begin() + kRamControlBytes + 64, 0);
  // The model byte in RAM is restored from the member, which follows writes to that byte.
  ram_[kRamModelByte] = modelByte_;
  RefreshDeviceAreas();
  if (listener_) listener_->OnRestarted(*this);
}

}  // namespace norvane::sim
