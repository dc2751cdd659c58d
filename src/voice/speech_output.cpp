// Speech output, the web application's own voice, and push-to-talk.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::speak(const std::string& /*text*/) {}
// Until speech output is wired, an answer that would be read aloud ends the
// activity as a silent one does, so the mascot does not stay "thinking".
void RealVirirodadStore::speakAnswer(const std::string& /*text*/) { activityState.set(MascotActivityState::idle); }
void RealVirirodadStore::setVoiceGender(const std::string& /*gender*/) {}
void RealVirirodadStore::speakVoiceSample() {}
void RealVirirodadStore::openVoiceDownloads() {}
void RealVirirodadStore::toggleRealWebVoiceMode() {}
void RealVirirodadStore::trackAgentVoice() {}
void RealVirirodadStore::startPushToTalk() {}
void RealVirirodadStore::stopPushToTalk() {}

}  // namespace viri
