/*
 * Turns one poll cycle's raw answers into the link-quality tables, and turns those tables into the
 * texts of the page's rows and level panel. ReadLinkQualityBlock sends each successful read, by
 * its RAM address, into the rows of the connected expander. On the coordinator, the answer buffer
 * carries memory blocks from other expanders, and TakeAnswerBuffer files them under the sending
 * expander. BuildNetRows lists the selected expander's children and devices, and NetRowTexts reads
 * the tables for each row. The rest are pure conversions used by the page's timer and by the RSSI
 * history sampling.
 */
#include "quality/link_quality.h"

#include <algorithm>
#include <cmath>

#include "model/catalogue.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "model/text_format.h"
#include "model/topology.h"

namespace norvane {

namespace {

// RAM addresses of the block's reads.
constexpr std::uint16_t kDeviceLevels = 0x0500;
constexpr std::uint16_t kBranchLevelsOld = 0x03C1;
constexpr std::uint16_t kBranchLevels = 0x0671;
constexpr std::uint16_t kPowerControl = 0x0008;
constexpr std::uint16_t kAverageAndTraffic = 0x00EE;
constexpr std::uint16_t kFireReadings = 0x05C0;
constexpr std::uint16_t kDeviceLinkAge = 0x0180;
constexpr std::uint16_t kBranchLinkAge = 0x03C5;
constexpr std::uint16_t kRoaming = 0x06D0;
constexpr std::uint16_t kAnswerBuffer = 0x0550;

// The first byte of an answer buffer must equal this; any other buffer is ignored whole.
constexpr std::uint8_t kMemoryBlockKind = 10;

// Copies up to n bytes into row from index `at`, stopping at the row's end, so a long answer is
// cut off rather than written past N. For example, N = 64, at = 56 and n = 8 fill entries 56..63.
template <std::size_t N>
void CopyInto(std::array<std::uint8_t, N>& row, std::size_t at, const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n && at + i < N; ++i) row[at + i] = data[i];
}

// Comments are one flat array of 64 entries per expander, so expander 2, address 5 is entry 133.
// Address 0 serves the expander itself (see NetRowTexts).
std::string CommentOf(const SystemConfig& sys, int n, int address) {
  return ReadTextField(sys.comments[n * 64 + address], sizeof sys.comments[0]);
}

// "ЛОДМ %d", "ГАРТ %d" or "РР %d" by the expander's model.
std::string ModelLabel(int model, int number) {
  switch (model) {
    case 0:
      return Printf("ЛОДМ %d", number);
    case 1:
    case 2:
      return Printf("ГАРТ %d", number);
    default:
      return Printf("РР %d", number);
  }
}

}  // namespace

// Layout as read here: b[0] is the kind, b[2] is the sending expander, b[3] is the low address
// byte, the high nibble of b[4] must be 0xF and its low nibble gives address bits 8..11, and data
// starts at b[5]. A sender of 0 or above 15 is dropped. Reads go up to b[12], within the 16 bytes
// the caller checks.
void TakeAnswerBuffer(LinkQualityTables& t, const std::uint8_t* b) {
  if (b[0] != kMemoryBlockKind) return;
  const int r = b[2];
  if (r < 1 || r > 15 || b[4] < 0xF0) return;
  // For example, b[4] = 0xF3 and b[3] = 0xC0 give 0x3C0, the first-generation branch block.
  const int a = (b[4] & 0x0F) * 256 + b[3];
  const std::uint8_t* d = b + 5;
  // Accepts 8-byte chunks of the 64 device levels; a start of 0x538 fills offsets 56..63. Getting
  // device levels from another expander sets levelExchangeOn; this function never clears it.
  if (a >= 0x0500 && a <= 0x0538) {
    CopyInto(t.deviceLevels[r], static_cast<std::size_t>(a - 0x0500), d, 8);
    t.levelExchangeOn = true;
  } else if (a == 0x03C0) {
    // Same first-generation form as the local kBranchLevelsOld read: low nibble times four. Here
    // it is taken from d[1..3], and d[0] is skipped.
    for (int i = 0; i < 3; ++i) t.branchLevels[r][i] = static_cast<std::uint8_t>((d[1 + i] & 0x0F) * 4);
  } else if (a == 0x0670) {
    // Newer form: d[0] is the sender's average level and d[1..3] are its three branch levels.
    for (int i = 0; i < 3; ++i) t.branchLevels[r][i] = d[1 + i];
    t.expanderAverage[r] = d[0];
  } else if (a >= 0x05E0 && a <= 0x05F8) {
    // Heat and smoke chunks index the 32-entry rows; a start of 0x5F8 fills entries 24..31.
    CopyInto(t.heatValues[r], static_cast<std::size_t>(a - 0x05E0), d, 8);
  } else if (a >= 0x05C0 && a <= 0x05D8) {
    CopyInto(t.smokeValues[r], static_cast<std::size_t>(a - 0x05C0), d, 8);
  }
}

bool ReadLinkQualityBlock(LinkQualityTables& t, const PollState& state, const std::vector<RawBlock>& block) {
  // Only the low nibble is used, so the row index stays within the 16 rows. Each case below clips
  // its copy to the answer's size.
  const int n = state.connectedExpander & 0x0F;
  bool any = false;
  for (const RawBlock& b : block) {
    if (!b.ok) continue;
    any = true;
    const std::uint8_t* d = b.data.data();
    const std::size_t size = b.data.size();
    switch (b.address) {
      case kDeviceLevels:
        CopyInto(t.deviceLevels[n], 0, d, std::min<std::size_t>(size, 64));
        break;
      case kBranchLevelsOld:
        // The first generation counts in steps of four, in the low nibble,
        // and has its average from the previous cycle's read.
        for (std::size_t i = 0; i < 3 && i < size; ++i)
          t.branchLevels[n][i] = static_cast<std::uint8_t>((d[i] & 0x0F) * 4);
        // This copies t.averageLevel as it stands when this read is handled, so the value depends
        // on whether the kAverageAndTraffic read came earlier in this block.
        t.expanderAverage[n] = t.averageLevel;
        break;
      case kBranchLevels:
        CopyInto(t.branchLevels[n], 0, d, std::min<std::size_t>(size, 3));
        break;
      case kPowerControl:
        // Bit 5 of the byte set means power control is off.
        if (size >= 1) t.powerControlOff = (d[0] & 0x20) != 0;
        break;
      case kAverageAndTraffic:
        if (size >= 2) {
          t.averageLevel = d[0];
          t.expanderAverage[n] = d[0];
          t.trafficByte = d[1];
        }
        break;
      case kFireReadings:
        CopyInto(t.smokeValues[n], 0, d, std::min<std::size_t>(size, 32));
        // The block is 32 smoke bytes followed by heat bytes. A 40-byte answer fills all 32 smoke
        // values and heat entries 0..7.
        if (size > 32) CopyInto(t.heatValues[n], 0, d + 32, std::min<std::size_t>(size - 32, 32));
        break;
      case kDeviceLinkAge:
        CopyInto(t.deviceLinkAge[n], 0, d, std::min<std::size_t>(size, 64));
        break;
      case kBranchLinkAge:
        CopyInto(t.branchLinkAge[n], 0, d, std::min<std::size_t>(size, 3));
        break;
      case kRoaming:
        if (n != 0) break;
        // Each byte packs two device addresses: the low nibble for address 2k and the high nibble
        // for 2k+1. For example, d[3] = 0x52 gives address 6 through expander 2 and address 7
        // through expander 5.
        for (std::size_t k = 0; k < 32 && k < size; ++k) {
          t.roamingExpander[2 * k] = d[k] & 0x0F;
          t.roamingExpander[2 * k + 1] = static_cast<std::uint8_t>(d[k] >> 4);
        }
        break;
      case kAnswerBuffer:
        // Only the coordinator collects the other expanders' reports.
        if (n == 0 && size >= 16) TakeAnswerBuffer(t, d);
        break;
      default:
        break;
    }
  }
  return any;
}

// --- Texts --------------------------------------------------------------------------

std::string LevelRssiText(std::uint8_t level) {
  const int v = LevelOf(level);
  // Bit 7 picks the side of the slash: 0x85 gives "0/5" and 0x05 gives "5/0".
  return (level & 0x80) != 0 ? Printf("0/%d", v) : Printf("%d/0", v);
}

// 1.5 dB per level unit. Level 20 shows " 30 dB"; with averageLevel 40 the sum 60 reaches 59, so
// it shows "> 30 dB".
std::string LevelDbText(std::uint8_t level, std::uint8_t averageLevel) {
  const int v = LevelOf(level);
  if (v == 0) return "-";
  const double d = 1.5 * v;
  return averageLevel + v < 59 ? Printf("%3.0f dB", d) : Printf(">%3.0f dB", d);
}

// For example, level 6 is 9 dB and gets mark 2; level 14 is 21 dB and gets mark 4.
int LevelMark(double d) {
  if (d < 10) return 2;
  if (d < 20) return 3;
  if (d < 30) return 4;
  return 5;
}

std::string LevelMarkText(std::uint8_t level) {
  const int v = LevelOf(level);
  if (v == 0) return "-";
  return Printf("%d", LevelMark(1.5 * v));
}

// Linear interpolation within the interval (kRaw[i], kRaw[i+1]]. For example, x = 60 lies between
// 49 and 73, giving 10 + 11·10/24 ≈ 14.6 °C. A raw value outside (2, 230] returns 0.0, the same as
// a real reading of 29.
double HeatToCelsius(int x) {
  static constexpr int kRaw[] = {2,   4,   9,   16,  29,  49,  73,  100, 130, 155,
                                 165, 170, 174, 178, 186, 195, 209, 220, 230};
  static constexpr int kDegrees[] = {-40, -30, -20, -10, 0,  10, 20, 30, 40, 50,
                                     54,  56,  58,  60,  65, 70, 80, 90, 100};
  if (x <= kRaw[0] || x > kRaw[std::size(kRaw) - 1]) return 0.0;
  for (std::size_t i = 0; i + 1 < std::size(kRaw); ++i) {
    if (x > kRaw[i] && x <= kRaw[i + 1]) {
      return kDegrees[i] +
             static_cast<double>(x - kRaw[i]) * (kDegrees[i + 1] - kDegrees[i]) / (kRaw[i + 1] - kRaw[i]);
    }
  }
  return 0.0;
}

std::string LinkAgeText(std::uint8_t age, bool longUnits) {
  // Age 10 in 4 s units is 40 s, shown as "40''". Age 20 in 16 s units is 320 s, shown as
  // "5'20''".
  const int t = age * (longUnits ? 16 : 4);
  if (t < 60) return Printf("%d''", t);
  return Printf("%d'%d''", t / 60, t % 60);
}

std::string ExpanderListText(const SystemConfig& sys, int n) {
  const std::string label = ModelLabel(sys.expander(n).model(), n);
  // Expander 0 is the coordinator.
  return n == 0 ? "КР(" + label + ")" : label;
}

// Returns an empty list for e outside 0..15. Child rows are looked up only for a present expander
// at depth 4 or less; a missing child or one resolving to e itself is skipped. Device address 0 is
// never listed, and addresses 48..63 get the " - ГЛОБ" suffix.
std::vector<NetRow> BuildNetRows(const SystemConfig& sys, int e) {
  std::vector<NetRow> rows;
  if (e < 0 || e >= kQualityExpanders) return rows;
  const ExpanderConfig& x = sys.expander(e);
  if (x.present() && Depth(x.treeAddress()) <= 4) {
    for (int b = 1; b <= 3; ++b) {
      const int c = FindExpander(sys, ChildAddress(x.treeAddress(), b));
      if (c < 0 || c == e) continue;
      NetRow row;
      row.childExpander = true;
      row.expander = e;
      row.child = c;
      row.branch = b;
      row.name = ModelLabel(sys.expander(c).model(), c);
      rows.push_back(row);
    }
  }
  for (int a = 1; a < 64; ++a) {
    const DeviceSlot& slot = sys.slot(e, a);
    if (!slot.present()) continue;
    NetRow row;
    row.expander = e;
    row.address = a;
    row.name = ShortName(slot.type(), sys.variant(e, a));
    if (a >= 48) row.name += " - ГЛОБ";
    rows.push_back(row);
  }
  return rows;
}

std::array<std::string, 7> NetRowTexts(const SystemConfig& sys, const LinkQualityTables& t,
                                       const NetRow& row) {
  std::array<std::string, 7> texts;
  // texts[0..6] are the columns after the name. A child row takes its level and link age from the
  // parent's branch tables, with branch 1..3 mapped to index 0..2.
  const int e = row.expander & 0x0F;
  const bool longUnits = sys.increasedRange();
  std::uint8_t level = 0;
  if (row.childExpander) {
    level = t.branchLevels[e][row.branch - 1];
    texts[0] = FormatAddress(sys.expander(row.child).treeAddress());
    texts[4] = CommentOf(sys, row.child, 0);
    texts[6] = LinkAgeText(t.branchLinkAge[e][row.branch - 1], longUnits);
  } else {
    const int a = row.address & 0x3F;
    level = t.deviceLevels[e][a];
    texts[0] = Printf("%d", a);
    texts[4] = CommentOf(sys, e, a);
    // The smoke and heat tables cover addresses 0..31 only.
    if (sys.slot(e, a).type() == 2 && a < 32 && (t.smokeValues[e][a] != 0 || t.heatValues[e][a] != 0)) {
      const int heat = t.heatValues[e][a];
      texts[5] = Printf("Дым-%d, Тепло-%d ( %2.1f °C )", t.smokeValues[e][a], heat, HeatToCelsius(heat));
    }
    // The roaming table exists only for the coordinator. A non-zero entry replaces the link age
    // with the expander the device is heard through.
    if (e == 0 && t.roamingExpander[a] != 0) {
      texts[6] = Printf("РР %d (роуминг)", t.roamingExpander[a]);
    } else {
      texts[6] = LinkAgeText(t.deviceLinkAge[e][a], longUnits);
    }
  }
  texts[1] = LevelRssiText(level);
  texts[2] = LevelDbText(level, t.averageLevel);
  texts[3] = LevelMarkText(level);
  return texts;
}

// Noise always comes from the selected expander. A child-expander row uses the child with address
// 0.
HistoryUnit HistoryUnitOf(const NetRow& row) {
  HistoryUnit unit;
  unit.noiseExpander = row.expander;
  if (row.childExpander) {
    unit.unitExpander = row.child;
    unit.unitAddress = 0;
  } else {
    unit.unitExpander = row.expander;
    unit.unitAddress = row.address;
  }
  return unit;
}

// --- Level panel and sampling --------------------------------------------------------

std::string LevelPanelText(std::uint8_t currentLevel, const LinkQualityTables& t, double averageTraffic) {
  // kNoLevel means no contact, so every value is shown as unknown. Otherwise the traffic byte is
  // shown at 0.4 % per unit, for example 125 gives 50%.
  if (currentLevel == kNoLevel)
    return "Текущий - ?\nСредний - ?\nТрафик - ?\nСр. траф. - ?\n\nУпр. мощн. - ?\nОтпр. ур-ней - ?";
  return Printf(
      "Текущий - %d\nСредний - %d\nТрафик - %.3g%%\nСр. траф. - %.2g%%\n\nУпр. мощн: %s\nОтпр. ур-ней: %s",
      currentLevel, t.averageLevel, t.trafficByte * 0.4, averageTraffic, t.powerControlOff ? "-" : "+",
      t.levelExchangeOn ? "+" : "-");
}

// An average of exactly 0 takes the sample as it is, which seeds the first tick. After that each
// tick weighs the new sample 1/128: average 10 and sample 50 give 10.3125.
double NextAverageTraffic(double average, double percent) {
  if (average == 0) return percent;
  return average * 127 / 128 + percent / 128;
}

std::uint8_t AverageTrafficByte(double averageTraffic) {
  // For example, 12.7 % gives 63.5, which truncates to 63. The !(units > 0) test turns NaN, zero
  // and negatives into 0, and anything from 51 % up is clamped to 255.
  const double units = std::trunc(averageTraffic * 5);
  if (!(units > 0)) return 0;
  return units >= 255 ? 255 : static_cast<std::uint8_t>(units);
}

// Seconds into the hour divided by the period: 12:03:25 with period 30 is 205/30 = 6. The slot
// repeats every hour, so callers only compare it with the previous slot.
int SamplingSlot(const std::tm& local, int periodSeconds) {
  const int p = periodSeconds <= 0 ? 1 : periodSeconds;
  return (local.tm_sec + 60 * local.tm_min) / p;
}

int ModeWord(bool powerControlOff, bool levelExchangeOn) {
  // For example, power control off and level exchange off give 1; both options set give 3.
  return (powerControlOff ? 1 : 0) | (levelExchangeOn ? 2 : 0);
}

}  // namespace norvane
