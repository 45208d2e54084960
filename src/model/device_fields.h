/*
 * Declares compile-time Field descriptors for the slot bits and 32-byte parameter blocks of
 * several child device types: 6, 11 in two variants, 13, the key fob type 4, the keypad type 9 and
 * type 14, with the text lists their values choose from. Each descriptor gives a byte offset, a
 * bit range, an item layout, the mask of device types it applies to and, where needed, a codec
 * that maps stored bits to the listed choices. SlotBits builds the common one-byte slot case,
 * while wider, inverted or itemised fields are written out in full. Fields flagged alias share
 * bits with another field, and DeviceOwnsField uses the masks and id prefixes to decide which name
 * a given device accepts.
 */
#pragma once
// Fields of the acting child devices: the actuator units ЛУРК-Р (type 6) and
// ЛУРК-Р2 (type 11 variant 0), the sounder Гулен-Р (type 11 variant 1) and the
// voice annunciator Дорин-Р (type 13): their slot bits and their 32-byte
// parameter blocks. Same rules as model/fields.h; listed in AllFields().
//
// The two type-11 variants share a type code, so the sounder's fields that
// name the actuator's bits are declared aliases.
#include "model/fields.h"

namespace norvane::fields {

// Type masks: a field applies to a device only when the bit of its type is set; many fields below
// add TypeBit(14) because type 14 keeps the same bits.
inline constexpr std::uint32_t kActorTypes = TypeBit(6) | TypeBit(11) | TypeBit(13);
inline constexpr std::uint32_t kRelayTypes = TypeBit(6) | TypeBit(11);

// Four texts for a two-bit value, so every stored code 0..3 has a label.
inline constexpr std::array<T, 4> kFastIntervalTexts{"7 сек", "12 сек", "32 сек", "1 мин"};
// Eight entries for the three-bit delay fields, actor.delay and zharm.delay: stored 0 is off and 7
// the longest delay.
inline constexpr std::array<T, 8> kOutputDelayTexts{"Выкл",   "3 сек", "5 сек", "10 сек",
                                                    "30 сек", "1 мин", "2 мин", "4 мин"};
// Five choices shown over a nine-bit span; the kActuatorLimit codec, not the raw bits, yields the
// index.
inline constexpr std::array<T, 5> kLimitChoiceTexts{"Нет", "8 мин", "4 мин", "2 мин", "1 мин"};
// Two spellings of the four output modes for the two-bit mode fields: types 6 and 14 use the first
// list, type 11 variant 0 the second.
inline constexpr std::array<T, 4> kOutputModeTexts{"нормально замкнуто", "нормально разомкнуто",
                                                   "импульсное (3 сек)", "период. переключение"};
inline constexpr std::array<T, 4> kOutput2ModeTexts{"нормально замкнут", "нормально разомкнут",
                                                    "импульсный (3 сек)", "период. переключение"};
// One-bit choices: a stored 0 selects the first text, a stored 1 the second.
inline constexpr std::array<T, 2> kVoltageTexts{"24 В", "12 В"};
inline constexpr std::array<T, 2> kVoltageFormTexts{"непрерывно", "меандр"};
// Four tones, one for each value of the two-bit gulen.tone field.
inline constexpr std::array<T, 4> kToneTexts{"меандр", "непрерывный", "двухтональный", "ручной выбор"};
// Eight limit choices decoded by kVoiceLimit from the bits of dorin.limit.
inline constexpr std::array<T, 8> kVoiceLimitTexts{"1 час", "8 мин",  "4 мин",  "2 мин",
                                                   "1 мин", "4 раза", "2 раза", "1 раз"};
// Voice message and delay lists match their widths: two bits give 4 entries, three bits give 8,
// and code 0 shows a dash.
inline constexpr std::array<T, 4> kMessageTexts{"-", "1", "2", "3"};
inline constexpr std::array<T, 8> kVoiceDelayTexts{"-",      "3 сек", "5 сек", "10 сек",
                                                   "30 сек", "1 мин", "2 мин", "4 мин"};

// Codecs (fields.cpp).
extern const Codec kActuatorLimit;  // "Нет" / "8 мин".."1 мин" over +13 bit 5 and +14 bits 4-5
extern const Codec kVoiceLimit;     // the voice annunciator's list over +13 bit 5 and +14 bits 2-5

// Builds a one-byte slot field covering bits bit..bit+width-1 of byte; bytes 12 and up are marked
// for radio reprogramming, lower bytes for plain reprogramming. Example: SlotBits(id, 14, 0, 3,
// ...) covers byte 14 bits 0..2, values 0..7. Every call in this file keeps bit + width within 8.
constexpr Field SlotBits(T id, int byte, int bit, int width, std::uint32_t types,
                         std::span<const T> texts = {}, bool alias = false) {
  return Field{.id = id,
               .scope = Scope::Slot,
               .offset = static_cast<std::uint32_t>(byte),
               .size = 1,
               .lo = static_cast<std::uint8_t>(bit),
               .width = static_cast<std::uint8_t>(width),
               .texts = texts,
               .mark = byte >= 12 ? Mark::RadioReprogram : Mark::Reprogram,
               .types = types,
               .alias = alias};
}

// --- Shared by the four kinds -------------------------------------------------------
// The events that set the output off: bit k of the field = +4 bit k+1
// (duress, disarmings, tampers, faults, fires, alarms).
inline constexpr Field kActorEvents = SlotBits("actor.events", 4, 1, 6, kActorTypes | TypeBit(14));
// The column "РР" of the actuators' partition list.
inline constexpr Field kActorExpanderFlag = SlotBits("actor.expanderFlag", 4, 7, 1, kRelayTypes);
// Byte 8 bits 5..7 hold the group, a three-bit choice from kGroupTexts shared with type 14.
inline constexpr Field kActorGroup = SlotBits("actor.group", 8, 5, 3, kActorTypes | TypeBit(14), kGroupTexts);
// The interval list "7 сек".."1 мин" of ЛУРК-Р2, Гулен-Р and Дорин-Р (the same bits as slot.controlInterval).
inline constexpr Field kFastInterval{.id = "slot.fastInterval",
                                     .scope = Scope::Slot,
                                     .offset = 12,
                                     .size = 1,
                                     .lo = 2,
                                     .width = 2,
                                     .texts = kFastIntervalTexts,
                                     .mark = Mark::RadioReprogram,
                                     .types = TypeBit(11) | TypeBit(13),
                                     .alias = true};
inline constexpr Field kActorLimitOn = SlotBits("actor.limitOn", 13, 5, 1, kActorTypes | TypeBit(14));
inline constexpr Field kActorLimitValue =
    SlotBits("actor.limitValue", 14, 4, 2, kActorTypes | TypeBit(14), kRelayLimitTexts);
// Only actuators and the sounder keep the delay in byte 14 bits 0..2; type 14 keeps its delay in
// the parameter block.
inline constexpr Field kActorDelay = SlotBits("actor.delay", 14, 0, 3, kRelayTypes, kOutputDelayTexts);
// "Ограничение времени работы" as the pages show it (bits 13..21 of the word at +12).
inline constexpr Field kActorLimit{.id = "actor.limit",
                                   .scope = Scope::Slot,
                                   .offset = 12,
                                   .size = 4,
                                   .lo = 13,
                                   .width = 9,
                                   .texts = kLimitChoiceTexts,
                                   .mark = Mark::RadioReprogram,
                                   .codec = &kActuatorLimit,
                                   .types = kRelayTypes | TypeBit(14),
                                   .alias = true};

// --- ЛУРК-Р (type 6) -----------------------------------------------------------------
inline constexpr Field kLurkIndicateFault = SlotBits("lurk.indicateFault", 12, 0, 1, TypeBit(6));
// Type 6 uses byte 12 bits 0, 1, 6 and 7 and byte 13 bits 0, 2..3 and 7, leaving byte 13 bit 5 to
// actor.limitOn.
inline constexpr Field kLurkIndicateBattery = SlotBits("lurk.indicateBattery", 12, 1, 1, TypeBit(6));
inline constexpr Field kLurkFaultInputOff = SlotBits("lurk.faultInputOff", 12, 6, 1, TypeBit(6));
inline constexpr Field kLurkPowerOff = SlotBits("lurk.powerOff", 12, 7, 1, TypeBit(6));
inline constexpr Field kLurkWallOff = SlotBits("lurk.wallOff", 13, 0, 1, TypeBit(6));
// Two-bit output mode at byte 13 bits 2..3, labelled from the first mode list.
inline constexpr Field kLurkMode = SlotBits("lurk.mode", 13, 2, 2, TypeBit(6), kOutputModeTexts);
inline constexpr Field kLurkBlockOnFault = SlotBits("lurk.blockOnFault", 13, 7, 1, TypeBit(6));

// --- ЛУРК-Р2 (type 11, variant 0) ---------------------------------------------------
inline constexpr Field kLurk2IndicateBattery = SlotBits("lurk2.indicateBattery", 12, 1, 1, TypeBit(11));
// Byte 12 bit 6 is also gulen.tamperOff; for type 11 the id prefix decides which variant may set
// it.
inline constexpr Field kLurk2FaultInputOff = SlotBits("lurk2.faultInputOff", 12, 6, 1, TypeBit(11));
inline constexpr Field kLurk2LineCheck = SlotBits("lurk2.lineCheck", 12, 7, 1, TypeBit(11));
inline constexpr Field kLurk2OutputOn = SlotBits("lurk2.outputOn", 13, 0, 1, TypeBit(11));
inline constexpr Field kLurk2Voltage = SlotBits("lurk2.voltage", 13, 1, 1, TypeBit(11), kVoltageTexts);
// Same bits as lurk.mode, labelled from the second mode list.
inline constexpr Field kLurk2Mode = SlotBits("lurk2.mode", 13, 2, 2, TypeBit(11), kOutput2ModeTexts);
inline constexpr Field kLurk2BlockOnFault = SlotBits("lurk2.blockOnFault", 13, 7, 1, TypeBit(11));
// Voltage form sits in byte 14 bit 3, between the delay in bits 0..2 and the limit value in bits
// 4..5.
inline constexpr Field kLurk2VoltageForm =
    SlotBits("lurk2.voltageForm", 14, 3, 1, TypeBit(11), kVoltageFormTexts);

// --- Гулен-Р (type 11, variant 1): the same bytes as ЛУРК-Р2 ------------------------------
inline constexpr Field kGulenIndicateBattery =
    SlotBits("gulen.indicateBattery", 12, 1, 1, TypeBit(11), {}, true);
// The sounder's tamper switch is byte 12 bit 6, the bit lurk2.faultInputOff names for variant 0.
inline constexpr Field kGulenTamperOff = SlotBits("gulen.tamperOff", 12, 6, 1, TypeBit(11), {}, true);
// The tone is the two-bit value of byte 13 bits 0..1; stored 2 selects the third text.
inline constexpr Field kGulenTone = SlotBits("gulen.tone", 13, 0, 2, TypeBit(11), kToneTexts, true);

// --- Дорин-Р (type 13) ---------------------------------------------------------------
inline constexpr Field kDorinIndicateBattery = SlotBits("dorin.indicateBattery", 12, 1, 1, TypeBit(13));
// Type 13 reuses byte 12 bits 1, 6 and 7 with its own meanings, under its own type mask.
inline constexpr Field kDorinWallOff = SlotBits("dorin.wallOff", 12, 6, 1, TypeBit(13));
inline constexpr Field kDorinNoChime = SlotBits("dorin.noChime", 12, 7, 1, TypeBit(13));
// Attenuation has no text list, so its two bits show as a plain number 0..3.
inline constexpr Field kDorinAttenuation = SlotBits("dorin.attenuation", 13, 0, 2, TypeBit(13));
// Preamp is byte 13 bits 3..4; bit 2 of that byte is not named for type 13.
inline constexpr Field kDorinPreamp = SlotBits("dorin.preamp", 13, 3, 2, TypeBit(13));
inline constexpr Field kDorinRelay = SlotBits("dorin.relayInput", 13, 7, 1, TypeBit(13));
// Repeats at byte 14 bits 2..3 lie inside the bits the kVoiceLimit codec reads, which is why
// dorin.limit is an alias.
inline constexpr Field kDorinRepeats = SlotBits("dorin.repeats", 14, 2, 2, TypeBit(13));
// dorin.limit uses the same nine-bit span as actor.limit but its own codec and eight choices, and
// only type 13.
inline constexpr Field kDorinLimit{.id = "dorin.limit",
                                   .scope = Scope::Slot,
                                   .offset = 12,
                                   .size = 4,
                                   .lo = 13,
                                   .width = 9,
                                   .texts = kVoiceLimitTexts,
                                   .mark = Mark::RadioReprogram,
                                   .codec = &kVoiceLimit,
                                   .types = TypeBit(13),
                                   .alias = true};

// --- Parameter blocks --------------------------------------------------------------
// Actuators and sounder: the partitions that set the output off. On an
// ordinary expander item 0 holds its own partitions; on the coordinator item m
// holds those of expander m (bit j = partition j+1).
inline constexpr Field kActorPartitions{.id = "actor.partitions",
                                        .scope = Scope::ParamBlock,
                                        .offset = 0,
                                        .size = 2,
                                        .lo = 0,
                                        .width = 16,
                                        .itemStride = 2,
                                        .items = 16,
                                        .types = kRelayTypes};
// Voice annunciator: item 0..15 local partitions 1..16, item 16..31 global partitions 1..16.
inline constexpr Field kVoiceMessage{.id = "voice.message",
                                     .scope = Scope::ParamBlock,
                                     .offset = 0,
                                     .size = 1,
                                     .lo = 0,
                                     .width = 2,
                                     .texts = kMessageTexts,
                                     .itemStride = 1,
                                     .items = 32,
                                     .types = TypeBit(13)};
// voice.delay shares each block byte with voice.message: bits 0..1 hold the message, bits 2..4 the
// delay. Item 17 is byte 17, global partition 2.
inline constexpr Field kVoiceDelay{.id = "voice.delay",
                                   .scope = Scope::ParamBlock,
                                   .offset = 0,
                                   .size = 1,
                                   .lo = 2,
                                   .width = 3,
                                   .texts = kVoiceDelayTexts,
                                   .itemStride = 1,
                                   .items = 32,
                                   .types = TypeBit(13)};

// --- Key fob ФИЗМ (type 4) and keypad ВАЛК-Р (type 9) ------------------------------------
inline constexpr std::array<T, 4> kFobIntervalTexts{"12 сек", "32 сек", "1 мин", "выкл."};
// Index 3 is the off choice in both key fob lists, so both two-bit codes reach it.
inline constexpr std::array<T, 4> kFobSupervisionTexts{"1.5 мин", "3 мин", "9 мин", "выкл."};
// One-bit choice at byte 12 bit 1 selecting how the lock is entered.
inline constexpr std::array<T, 2> kLockComboTexts{"Длинное нажатие \"•\"",
                                                  "Последовательные нажатия \"•\",\"*\""};
// One-bit choice at byte 13 bit 0 for when the battery is checked.
inline constexpr std::array<T, 2> kBatteryCheckTexts{"При нажатии кнопок", "Непрерывная проверка"};
// One-bit choices at byte 4 bits 1 and 2 of the keypad's slot.
inline constexpr std::array<T, 2> kIndicationScopeTexts{"Локальных", "Глобальных"};
inline constexpr std::array<T, 2> kIndicationHalfTexts{"С 1 по 8", "С 9 по 16"};
extern const Codec kFobSupervision;  // the key fob's list: period 0..3, "выкл." (3) also clears supervisionOn

// fizm.interval reads byte 12 bits 2..3 like slot.fastInterval but with the key fob's list, so it
// is an alias limited to type 4.
inline constexpr Field kFobInterval{.id = "fizm.interval",
                                    .scope = Scope::Slot,
                                    .offset = 12,
                                    .size = 1,
                                    .lo = 2,
                                    .width = 2,
                                    .texts = kFobIntervalTexts,
                                    .mark = Mark::RadioReprogram,
                                    .types = TypeBit(4),
                                    .alias = true};
// Bits 18..20 of the word at offset 0, with byte 0 as the low byte: byte 2 bits 2..4, the same
// bits slot.supervision4 names for types 9 and 14.
inline constexpr Field kFobSupervisionList{.id = "fizm.supervision",
                                           .scope = Scope::Slot,
                                           .offset = 0,
                                           .size = 4,
                                           .lo = 18,
                                           .width = 3,
                                           .texts = kFobSupervisionTexts,
                                           .codec = &kFobSupervision,
                                           .types = TypeBit(4),
                                           .alias = true};
// Byte 12 bit 6 for type 4: whether the lock is used.
inline constexpr Field kFobLockUsed = SlotBits("fizm.lockUsed", 12, 6, 1, TypeBit(4));
// kInverted makes the shown value the opposite of the stored bit: a stored 0 shows the option as
// on.
inline constexpr Field kFobStarFree{.id = "fizm.starFree",  // "Не блокировать клавишу "*"": stored inverted
                                    .scope = Scope::Slot,
                                    .offset = 12,
                                    .size = 1,
                                    .lo = 7,
                                    .width = 1,
                                    .mark = Mark::RadioReprogram,
                                    .codec = &kInverted,
                                    .types = TypeBit(4)};
// autoLock and lockCombo take byte 12 bits 0 and 1, below the interval in bits 2..3.
inline constexpr Field kFobAutoLock = SlotBits("fizm.autoLock", 12, 0, 1, TypeBit(4));
inline constexpr Field kFobLockCombo = SlotBits("fizm.lockCombo", 12, 1, 1, TypeBit(4), kLockComboTexts);
// Inverted like fizm.starFree; byte 13 bit 1 is also valk.soundOn, kept apart by the two type
// masks.
inline constexpr Field kFobSoundOn{.id = "fizm.soundOn",
                                   .scope = Scope::Slot,
                                   .offset = 13,
                                   .size = 1,
                                   .lo = 1,
                                   .width = 1,
                                   .mark = Mark::RadioReprogram,
                                   .codec = &kInverted,
                                   .types = TypeBit(4)};
// Byte 13 bit 0 for the key fob; for the keypad the same bit is valk.backlightOn.
inline constexpr Field kFobBatteryCheck =
    SlotBits("fizm.batteryCheck", 13, 0, 1, TypeBit(4), kBatteryCheckTexts);
// Row 13 of the press list: the automatic request asks for global partitions.
inline constexpr Field kFobGlobalRequest = SlotBits("fizm.globalRequest", 4, 1, 1, TypeBit(4));

// The keypad's supervision list has no "выкл.": a stored "off" is an unlisted value.
inline constexpr Field kSlotSupervision4{.id = "slot.supervision4",
                                         .scope = Scope::Slot,
                                         .offset = 0,
                                         .size = 4,
                                         .lo = 18,
                                         .width = 3,
                                         .texts = kSupervisionTexts,
                                         .codec = &kDeviceSupervision,
                                         .types = TypeBit(9) | TypeBit(14),
                                         .alias = true};
// Byte 4 bit 1 on the keypad, the bit fizm.globalRequest names on the key fob; stored 1 selects
// global partitions.
inline constexpr Field kValkIndicationScope =
    SlotBits("valk.indicationScope", 4, 1, 1, TypeBit(9), kIndicationScopeTexts);
// Byte 4 bit 2: stored 0 shows partitions 1..8, stored 1 partitions 9..16.
inline constexpr Field kValkIndicationHalf =
    SlotBits("valk.indicationHalf", 4, 2, 1, TypeBit(9), kIndicationHalfTexts);
// Stored inverted: a stored 0 shows the sound as on.
inline constexpr Field kValkSoundOn{.id = "valk.soundOn",
                                    .scope = Scope::Slot,
                                    .offset = 13,
                                    .size = 1,
                                    .lo = 1,
                                    .width = 1,
                                    .mark = Mark::RadioReprogram,
                                    .codec = &kInverted,
                                    .types = TypeBit(9)};
// Stored inverted at byte 13 bit 0, beside the sound bit at bit 1.
inline constexpr Field kValkBacklightOn{.id = "valk.backlightOn",
                                        .scope = Scope::Slot,
                                        .offset = 13,
                                        .size = 1,
                                        .lo = 0,
                                        .width = 1,
                                        .mark = Mark::RadioReprogram,
                                        .codec = &kInverted,
                                        .types = TypeBit(9)};
// Byte 12 bit 0, stored inverted like the other keypad switches.
inline constexpr Field kValkAlarmLimit{.id = "valk.alarmLimit",
                                       .scope = Scope::Slot,
                                       .offset = 12,
                                       .size = 1,
                                       .lo = 0,
                                       .width = 1,
                                       .mark = Mark::RadioReprogram,
                                       .codec = &kInverted,
                                       .types = TypeBit(9)};
// Plain, non-inverted tamper bit at byte 13 bit 3.
inline constexpr Field kValkTamperOff = SlotBits("valk.tamperOff", 13, 3, 1, TypeBit(9));

// Presses of the block: the action nibble of press i is in byte i/2 (low
// nibble for even i), so the even and the odd presses are two tables of six.
inline constexpr Field kPressActionEven{.id = "press.actionEven",
                                        .scope = Scope::ParamBlock,
                                        .offset = 0,
                                        .size = 1,
                                        .lo = 0,
                                        .width = 4,
                                        .itemStride = 1,
                                        .items = 6,
                                        .types = TypeBit(4) | TypeBit(9)};
// Example: press 5 lies in byte 5 / 2 = 2, odd so high nibble, which is item 2 of this field; the
// twelve presses fill bytes 0..5.
inline constexpr Field kPressActionOdd{.id = "press.actionOdd",
                                       .scope = Scope::ParamBlock,
                                       .offset = 0,
                                       .size = 1,
                                       .lo = 4,
                                       .width = 4,
                                       .itemStride = 1,
                                       .items = 6,
                                       .types = TypeBit(4) | TypeBit(9)};
// press.data0 takes bytes 6..17 and press.data1 bytes 19..30, one byte per press 0..11; bytes 18
// and 31 between and after them hold the key fob's automatic request.
inline constexpr Field kPressData0{.id = "press.data0",
                                   .scope = Scope::ParamBlock,
                                   .offset = 6,
                                   .size = 1,
                                   .lo = 0,
                                   .width = 8,
                                   .itemStride = 1,
                                   .items = 12,
                                   .types = TypeBit(4) | TypeBit(9)};
// Second data byte of press i is block byte 19 + i, so press 11 ends at byte 30.
inline constexpr Field kPressData1{.id = "press.data1",
                                   .scope = Scope::ParamBlock,
                                   .offset = 19,
                                   .size = 1,
                                   .lo = 0,
                                   .width = 8,
                                   .itemStride = 1,
                                   .items = 12,
                                   .types = TypeBit(4) | TypeBit(9)};
// The key fob's automatic state request: partitions 1..8 and 9..16.
inline constexpr Field kFobAutoRequestLow{.id = "fizm.autoRequestLow",
                                          .scope = Scope::ParamBlock,
                                          .offset = 18,
                                          .size = 1,
                                          .lo = 0,
                                          .width = 8,
                                          .types = TypeBit(4)};
// High half of the request, partitions 9..16, in the block's last byte.
inline constexpr Field kFobAutoRequestHigh{.id = "fizm.autoRequestHigh",
                                           .scope = Scope::ParamBlock,
                                           .offset = 31,
                                           .size = 1,
                                           .lo = 0,
                                           .width = 8,
                                           .types = TypeBit(4)};

// --- ЖАРМ-Р (type 14) ----------------------------------------------------------------
inline constexpr std::array<T, 2> kZharmIndicationTexts{"Разделы   -", "Собственные ШС"};
// One-bit choice for zharm.bviUse at byte 12 bit 1.
inline constexpr std::array<T, 2> kZharmBviTexts{"Блок выносной индикации", "СО"};
inline constexpr std::array<T, 3> kLoopKindTexts{"Охранный", "Пожарный", "Тревожный"};
inline constexpr std::array<T, 5> kZharmLoopTypeTexts{"Не обрабатывать", "Охранный", "Пожарный",
                                                      "Пожарный со сбросом", "Тревожный"};
// The same +4 bit 0 as slot.global: which half of the partitions the indication shows.
inline constexpr Field kZharmHalf =
    SlotBits("zharm.indicationHalf", 4, 0, 1, TypeBit(14), kIndicationHalfTexts, true);
// Written on OK: set while "Взломы" or "Неисправности" sets the ЗО output off.
inline constexpr Field kZharmTamperOrFault{.id = "zharm.tamperOrFault",
                                           .scope = Scope::Slot,
                                           .offset = 4,
                                           .size = 1,
                                           .lo = 7,
                                           .width = 1,
                                           .types = TypeBit(14),
                                           .readOnly = true};
// Byte 12 bit 0 chooses between the two indication texts.
inline constexpr Field kZharmIndication =
    SlotBits("zharm.indication", 12, 0, 1, TypeBit(14), kZharmIndicationTexts);
inline constexpr Field kZharmBvi = SlotBits("zharm.bviUse", 12, 1, 1, TypeBit(14), kZharmBviTexts);
// Byte 12 bit 6 switches off loop 1 only; loops 2..4 have no such bit here.
inline constexpr Field kZharmLoop1Off = SlotBits("zharm.loop1Off", 12, 6, 1, TypeBit(14));
// Same bits and list as lurk.mode: byte 13 bits 2..3.
inline constexpr Field kZharmMode = SlotBits("zharm.mode", 13, 2, 2, TypeBit(14), kOutputModeTexts);
// Byte 13 bit 4 is a plain tamper switch, not inverted.
inline constexpr Field kZharmTamperOff = SlotBits("zharm.tamperOff", 13, 4, 1, TypeBit(14));
// Both power switches are inverted: a stored 0 at byte 13 bit 6 or bit 7 shows that supply as on.
inline constexpr Field kZharmMainPowerOn{.id = "zharm.mainPowerOn",
                                         .scope = Scope::Slot,
                                         .offset = 13,
                                         .size = 1,
                                         .lo = 6,
                                         .width = 1,
                                         .mark = Mark::RadioReprogram,
                                         .codec = &kInverted,
                                         .types = TypeBit(14)};
inline constexpr Field kZharmBackupPowerOn{.id = "zharm.backupPowerOn",
                                           .scope = Scope::Slot,
                                           .offset = 13,
                                           .size = 1,
                                           .lo = 7,
                                           .width = 1,
                                           .mark = Mark::RadioReprogram,
                                           .codec = &kInverted,
                                           .types = TypeBit(14)};
// Fire loop with reset: bit k = loop k+1.
inline constexpr Field kZharmFireReset = SlotBits("zharm.fireReset", 14, 0, 4, TypeBit(14));
// Block of the unit.
inline constexpr Field kZharmPartitions{.id = "zharm.partitions",
                                        .scope = Scope::ParamBlock,
                                        .offset = 0,
                                        .size = 2,
                                        .lo = 0,
                                        .width = 16,
                                        .types = TypeBit(14)};
// Byte 3 holds the delay in bits 0..2 (eight-entry list) and item 0 of zharm.loopPartition in bits
// 4..7. With itemBits 4 over the 16-bit value at offset 3, item 1 is byte 4 bits 0..3 and item 2
// byte 4 bits 4..7. The stored value is the partition minus 1, so 0 selects partition 1.
inline constexpr Field kZharmDelay{.id = "zharm.delay",
                                   .scope = Scope::ParamBlock,
                                   .offset = 3,
                                   .size = 1,
                                   .lo = 0,
                                   .width = 3,
                                   .texts = kOutputDelayTexts,
                                   .types = TypeBit(14)};
// Partitions (minus 1) of ШС2 (byte 3 bits 4-7), ШС3 and ШС4 (byte 4): items 0..2.
inline constexpr Field kZharmLoopPartition{.id = "zharm.loopPartition",
                                           .scope = Scope::ParamBlock,
                                           .offset = 3,
                                           .size = 2,
                                           .lo = 4,
                                           .width = 4,
                                           .texts = kPartitionNumberTexts,
                                           .itemBits = 4,
                                           .items = 3,
                                           .types = TypeBit(14)};
// Loop kind of ШС1..ШС4 (byte 5, two bits each): 0 security, 1 fire, 2 panic.
inline constexpr Field kZharmLoopKind{.id = "zharm.loopKind",
                                      .scope = Scope::ParamBlock,
                                      .offset = 5,
                                      .size = 1,
                                      .lo = 0,
                                      .width = 2,
                                      .itemBits = 2,
                                      .items = 4,
                                      .types = TypeBit(14)};
// Keys: group of key k+1 (bytes 26-29) and the keys registered in the unit (bytes 30-31).
inline constexpr Field kZharmKeyGroup{.id = "zharm.keyGroup",
                                      .scope = Scope::ParamBlock,
                                      .offset = 26,
                                      .size = 4,
                                      .lo = 0,
                                      .width = 2,
                                      .itemBits = 2,
                                      .items = 16,
                                      .types = TypeBit(14)};
// Read-only mask of the keys registered in the unit, bit k for key k+1. It follows the key groups,
// where 16 keys of 2 bits each fill bytes 26..29 exactly, key k+1 at bits 2k..2k+1.
inline constexpr Field kZharmRegistered{.id = "zharm.registered",
                                        .scope = Scope::ParamBlock,
                                        .offset = 30,
                                        .size = 2,
                                        .lo = 0,
                                        .width = 16,
                                        .types = TypeBit(14),
                                        .readOnly = true};

}  // namespace norvane::fields
