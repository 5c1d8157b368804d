/*
 * Maps each named setting onto one section and key of config.ini through four private helpers.
 * Flags are stored as "1" or "0"; integers are decimal text read back by their leading digits. The
 * autostart state lives in a separate entry file rather than in the ini. The snooze minutes are
 * the one value checked on reading; every other integer is returned as the file holds it.
 */
#include "settings/AppConfig.h"

#include "platform/AutostartEntry.h"
#include "platform/LeadingInt.h"

namespace tolvane {
namespace {

// Shared by writing, removing and checking, so all three look at the same entry file.
const QString kEntryFile = QStringLiteral("Tolvane.TVX.desktop");

}  // namespace

// The autostart entry will start the program file "TolvaneTVX" in the same folder as config.ini.
AppConfig::AppConfig(QString runDir)
    : program_(runDir + QStringLiteral("/TolvaneTVX")), ini_(runDir + QStringLiteral("/config.ini")) {}

AppConfig::AppConfig(QString dataDir, QString program)
    : program_(std::move(program)), ini_(dataDir + QStringLiteral("/config.ini")) {}

bool AppConfig::SetAutostart(bool enabled) {
    // Turning autostart off only removes the entry file; nothing is written.
    if (!enabled) return platform::RemoveAutostartEntry(kEntryFile);
    // The "-autorun" argument is how a start by the autostart entry shows itself to the program.
    const platform::AutostartEntry entry{QStringLiteral("Tolvane.TVX"),
                                         QStringLiteral("Tolvane.TVX自动启动项"), program_,
                                         {QStringLiteral("-autorun")}};
    return platform::WriteAutostartEntry(kEntryFile, entry);
}

bool AppConfig::IsAutostart() const { return platform::HasAutostartEntry(kEntryFile); }

bool AppConfig::SetFlag(const char* section, const char* key, bool on) {
    return ini_.write(QLatin1String(section), QLatin1String(key),
                      on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool AppConfig::GetFlag(const char* section, const char* key, bool fallback) const {
    // Any stored text other than exactly "0" reads as on. A missing key reads as the fallback
    // written as "1" or "0", so the default passes through the same comparison.
    return ini_.read(QLatin1String(section), QLatin1String(key),
                     fallback ? QStringLiteral("1") : QStringLiteral("0")) != u"0";
}

bool AppConfig::SetInt(const char* section, const char* key, qint32 value) {
    return ini_.write(QLatin1String(section), QLatin1String(key), QString::number(value));
}

qint32 AppConfig::GetInt(const char* section, const char* key) const {
    // A missing key reads as "0" and so gives 0; a stored "2x" gives 2.
    return platform::ParseLeadingInt(ini_.read(QLatin1String(section), QLatin1String(key), QStringLiteral("0")));
}

bool AppConfig::SetWindowShake(bool on) { return SetFlag("config", "wndshk", on); }
bool AppConfig::GetWindowShake() const { return GetFlag("config", "wndshk", false); }
// The close action and the speech timing are stored as plain combo-box indexes; neither setter nor
// getter checks their range.
bool AppConfig::SetCloseAction(qint32 index) { return SetInt("config", "emsg", index); }
qint32 AppConfig::GetCloseAction() const { return GetInt("config", "emsg"); }
bool AppConfig::SetChimeEnabled(bool on) { return SetFlag("ocring", "enable", on); }
bool AppConfig::GetChimeEnabled() const { return GetFlag("ocring", "enable", false); }
bool AppConfig::SetChimeSpeakTime(bool on) { return SetFlag("ocring", "readtt", on); }
// Unlike the speech flag tts/readtt, which defaults to off, the chime's speak-time flag defaults
// to on.
bool AppConfig::GetChimeSpeakTime() const { return GetFlag("ocring", "readtt", true); }
bool AppConfig::SetChimeShowWindow(bool on) { return SetFlag("ocring", "sownd", on); }
bool AppConfig::GetChimeShowWindow() const { return GetFlag("ocring", "sownd", false); }
bool AppConfig::SetGlobalSoundsEnabled(bool on) { return SetFlag("config", "oasmusic", on); }
bool AppConfig::GetGlobalSoundsEnabled() const { return GetFlag("config", "oasmusic", true); }
bool AppConfig::SetTtsEnabled(bool on) { return SetFlag("tts", "enable", on); }
bool AppConfig::GetTtsEnabled() const { return GetFlag("tts", "enable", false); }
bool AppConfig::SetTtsSpeakTime(bool on) { return SetFlag("tts", "readtt", on); }
bool AppConfig::GetTtsSpeakTime() const { return GetFlag("tts", "readtt", false); }
bool AppConfig::SetTtsSpeakPrompt(bool on) { return SetFlag("tts", "readlt", on); }
bool AppConfig::GetTtsSpeakPrompt() const { return GetFlag("tts", "readlt", false); }
bool AppConfig::SetTtsTiming(qint32 index) { return SetInt("tts", "rdo", index); }
qint32 AppConfig::GetTtsTiming() const { return GetInt("tts", "rdo"); }
// Any value is written; only GetSnoozeMinutes limits what is read back.
bool AppConfig::SetSnoozeMinutes(qint32 minutes) { return SetInt("config", "snooze", minutes); }

qint32 AppConfig::GetSnoozeMinutes() const {
    const QString text = ini_.read(QStringLiteral("config"), QStringLiteral("snooze"), QString());
    // A stored "7 min" gives 7 and is kept; a stored "120" gives 120, above kMaxSnooze, so 5 is
    // returned.
    const qint32 minutes = platform::ParseLeadingInt(text);
    // A hand-edited or damaged value must not make every snooze fail its check.
    return minutes >= kMinSnooze && minutes <= kMaxSnooze ? minutes : kDefaultSnooze;
}

}  // namespace tolvane
