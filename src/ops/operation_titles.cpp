/*
 * Builds the Russian title of the progress window for an operation request. A switch on the
 * request kind either returns a fixed text or fills a Printf format with the expander, device or
 * parameter, and partition commands go through a helper that tells global partitions from local
 * ones.
 */
#include "ops/operation_titles.h"

#include "model/text_format.h"

namespace norvane {
namespace {

// Partition commands 3 arm, 4 disarm, 5 reset; the parameter is the partition,
// plus 256 for a local one.
std::string PartitionCommandTitle(const OperationRequest& r) {
  static const char* const kGlobal[] = {"Прогресс выполнения постановки под охрану глоб. разд. N %d",
                                        "Прогресс выполнения снятия с охраны глоб. разд. N %d",
                                        "Прогресс выполнения сброса глоб. разд. N %d"};
  static const char* const kLocal[] = {"Прогресс выполнения постановки под охрану разд. N %d, РР %d",
                                       "Прогресс выполнения снятия с охраны разд. N %d, РР %d",
                                       "Прогресс выполнения сброса разд. N %d, РР %d"};
  // Maps device codes 3, 4 and 5 onto indexes 0, 1 and 2 of both format tables.
  const int index = r.device - 3;
  // Any other device code gets the generic title, the same one the switch's default returns.
  if (index < 0 || index > 2) return "Прогресс программирования";
  // A local partition's number is the low nibble plus one, shown with its expander: device 4 with
  // parameter 258 gives index 1 and partition (258 & 0x0F) + 1 = 3, the disarm text for partition
  // 3 of expander r.expander.
  if (r.parameter >= 256) return Printf(kLocal[index], (r.parameter & 0x0F) + 1, r.expander);
  // A global partition uses the whole low byte plus one, so parameter 5 with device 3 names global
  // partition 6.
  return Printf(kGlobal[index], (r.parameter & 0xFF) + 1);
}

}  // namespace

std::string OperationTitle(const OperationRequest& r) {
  switch (r.kind) {
    case kOpProgram:
      // Device 0 names the expander itself; any other device number names a detector on that
      // expander.
      return r.device == 0 ? Printf("Прогресс программирования расширителя %d", r.expander)
                           : Printf("Прогресс программирования извещателя %d РР %d", r.device, r.expander);
    case kOpDeleteDevice:
      return "Прогресс удаления извещателя";
    case kOpClear:
      return Printf("Прогресс очистки памяти расширителя %d", r.expander);
    case kOpPartitionCommand:
      return PartitionCommandTitle(r);
    case kOpModeChange:
      // Bit 0 of the device field chooses the title, and a set bit means switching off.
      return (r.device & 1) ? "Прогресс выключения управления мощностью"
                            : "Прогресс включения управления мощностью";
    case kOpRestart:
      return Printf("Прогресс выполнения перезапуска расширителя %d", r.expander);
    case kOpProgramRemote:
      return Printf("Удалённое программирование извещателя %d РР %d", r.device, r.expander);
    case kOpDeleteRemote:
      return "Удалённое стирание извещателя";
    case kOpDetectorControl:
      return Printf("Управление извещателем %d РР %d", r.device, r.expander);
    case kOpReadBack:
      return Printf("Cчитываем свойства РР %d", r.expander);
    case kOpModeChange2:
      // Here bit 1 of the device field decides, and a set bit means switching on, the opposite
      // sense to kOpModeChange.
      return (r.device & 2) ? "Прогресс включения режима" : "Прогресс выключения режима";
    case kOpBypass:
      return Printf("Управление режимом обхода извещателя %d РР %d", r.device, r.expander);
    case kOpProgramSystemDevice:
      return "Прогресс программирования";
    case kOpDeleteSystemDevice:
      return "Прогресс удаления";
    case kOpReadExpanderState:
      return Printf("Считывание свойств расширителя %d", r.expander);
    case kOpExportPanel:
      return "Экспорт системы в НОРК";
    case kOpImportPanel:
      return "Импорт системы из НОРК";
    case kOpGroupCommand:
      // Any nonzero device value means the groups are switched on.
      return r.device ? "Прогресс включения групп" : "Прогресс выключения групп";
    case kOpRegisterKeys:
      return Printf("Регистрация TM в ЖАРМ-Р %d РР %d", r.device, r.expander);
    case kOpReadControlUnit:
      return Printf("Чтение свойств ЖАРМ-Р %d РР %d", r.device, r.expander);
    default:
      return "Прогресс программирования";  // the window's own title
  }
}

}  // namespace norvane
