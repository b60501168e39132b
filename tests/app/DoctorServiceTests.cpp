#include "app/doctor/Checks.h"
#include "app/doctor/SeenKeychain.h"
#include "fakes/FakeKeychain.h"
#include "fakes/InMemoryDefaults.h"
#include "support/core/Environment.h"
#include "support/core/Printing.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <gmock/gmock.h>

namespace velmo {

namespace {

using State = Finding::State;
using testing::Each;
using testing::Field;
using testing::SizeIs;

} // namespace

TEST(DoctorServiceChecks, OnlyTheSelectedServiceNeedsAKey)
{
    const CleanProviderEnvironment environment;
    const auto defaults = std::make_shared<InMemoryDefaults>();
    const auto keychain = std::make_shared<FakeKeychain>();
    SettingsManager settings(defaults, keychain);
    const auto stateOf = [&](const char* service) {
        for (const Finding& finding : Doctor::keys(settings, *keychain)) {
            if (finding.details[QStringLiteral("service")].toString() == QString::fromLatin1(service))
                return finding.state;
        }
        return State::Limited;
    };
    EXPECT_EQ(stateOf("anthropic"), State::Broken);
    EXPECT_EQ(stateOf("openai"), State::Fine);
    settings.selectedProvider.set(ProviderID::OpenAI);
    EXPECT_EQ(stateOf("anthropic"), State::Fine);
    EXPECT_EQ(stateOf("openai"), State::Broken);
    environment.openAIKey.assign("sk-secret");
    EXPECT_EQ(stateOf("openai"), State::Fine);
    for (const Finding& finding : Doctor::keys(settings, *keychain))
        EXPECT_FALSE(finding.text.contains(QStringLiteral("sk-secret")));
}

TEST(DoctorServiceChecks, TheKeyringIsAskedOnceForEachService)
{
    const CleanProviderEnvironment environment;
    FakeKeychain keychain;
    keychain.items.insert(FakeKeychain::name(QStringLiteral("s"), KeychainAccount::OpenAI), "sk-secret");
    const auto seen = std::make_shared<SeenKeychain>(keychain, QStringLiteral("s"));
    const SettingsManager settings(std::make_shared<InMemoryDefaults>(), seen);
    const Findings findings = Doctor::keys(settings, *seen);
    EXPECT_THAT(keychain.calls, SizeIs(3));
    ASSERT_THAT(findings, SizeIs(4));
    EXPECT_EQ(findings[0].text, QStringLiteral("keys can be kept in it"));
    EXPECT_EQ(findings[1].text,
              QStringLiteral("Anthropic: none (not in the keyring, and ANTHROPIC_API_KEY is not set)"));
    EXPECT_EQ(findings[2].text, QStringLiteral("OpenAI: from the keyring"));
}

TEST(DoctorServiceChecks, AKeyringThatCannotBeReadHasAdviceOfItsOwn)
{
    const CleanProviderEnvironment environment;
    const auto adviceOn = [](Keychain::Availability availability) {
        const auto keychain = std::make_shared<FakeKeychain>();
        keychain->whenAvailable = availability;
        return Doctor::keys(SettingsManager(std::make_shared<InMemoryDefaults>(), keychain), *keychain)
            .at(0)
            .advice;
    };
    EXPECT_EQ(adviceOn(Keychain::Availability::Available), QString());
    EXPECT_TRUE(adviceOn(Keychain::Availability::Locked).startsWith(QStringLiteral("Unlock it, ")));
    EXPECT_TRUE(adviceOn(Keychain::Availability::Timeout).startsWith(QStringLiteral("Restart the keyring")));
}

TEST(DoctorServiceChecks, ServersAreNamedByTheirHostAlone)
{
    const CleanProviderEnvironment environment;
    const SettingsManager settings(std::make_shared<InMemoryDefaults>(), std::make_shared<FakeKeychain>());
    const EnvironmentVariable replicate("REPLICATE_BASE_URL");
    environment.openAIUrl.assign("http://user:word@192.0.2.1:8080/v1?token=word");
    environment.anthropicUrl.assign("http://localhost:11434");
    const Findings findings = Doctor::endpoints(settings);
    ASSERT_THAT(findings, SizeIs(3));
    EXPECT_EQ(findings[0].text, QStringLiteral("Anthropic: localhost by http (ANTHROPIC_BASE_URL)"));
    EXPECT_EQ(findings[0].state, State::Fine);
    EXPECT_EQ(findings[1].state, State::Limited) << "plain http to another computer";
    EXPECT_EQ(findings[2].text, QStringLiteral("Replicate: api.replicate.com by https"));
    for (const Finding& finding : findings) {
        EXPECT_FALSE(finding.text.contains(QStringLiteral("word")));
        EXPECT_FALSE(QJsonDocument(finding.details).toJson().contains("word"));
    }
}

TEST(DoctorServiceChecks, AnAddressThatIsNoneIsNotRepeated)
{
    const CleanProviderEnvironment environment;
    const SettingsManager settings(std::make_shared<InMemoryDefaults>(), std::make_shared<FakeKeychain>());
    // What has no scheme and no dot may be a key that was put into the wrong variable.
    for (const char* value : {"ftp://word", "sk-word", "word:8080", "https://", "http://[word"}) {
        environment.openAIUrl.assign(value);
        const Finding finding = Doctor::endpoints(settings).at(1);
        EXPECT_EQ(finding.state, State::Limited);
        EXPECT_EQ(finding.text, QStringLiteral("OpenAI: what OPENAI_BASE_URL holds is no web address"));
        EXPECT_EQ(finding.details, (QJsonObject{{QStringLiteral("service"), QStringLiteral("openai")},
                                                {QStringLiteral("configured"), true}}));
    }
}

TEST(DoctorServiceChecks, TheSelectedServiceNeedsAServerThatMayBeUsed)
{
    const CleanProviderEnvironment environment;
    SettingsManager settings(std::make_shared<InMemoryDefaults>(), std::make_shared<FakeKeychain>());
    for (const char* value : {"http://192.0.2.1", "ftp://word"}) {
        environment.anthropicUrl.assign(value);
        settings.selectedProvider.set(ProviderID::Anthropic);
        EXPECT_EQ(Doctor::endpoints(settings).at(0).state, State::Broken) << value;
        settings.selectedProvider.set(ProviderID::OpenAI);
        EXPECT_EQ(Doctor::endpoints(settings).at(0).state, State::Limited) << value;
    }
}

TEST(DoctorServiceChecks, AHostNeedsNoSchemeIfItIsSurelyOne)
{
    const CleanProviderEnvironment environment;
    const SettingsManager settings(std::make_shared<InMemoryDefaults>(), std::make_shared<FakeKeychain>());
    environment.openAIUrl.assign("models.example.org");
    EXPECT_EQ(Doctor::endpoints(settings).at(1).text,
              QStringLiteral("OpenAI: models.example.org by https (OPENAI_BASE_URL)"));
    environment.openAIUrl.assign("localhost:11434");
    EXPECT_EQ(Doctor::endpoints(settings).at(1).text,
              QStringLiteral("OpenAI: localhost by http (OPENAI_BASE_URL)"));
    environment.openAIUrl.assign("https://server/v1");
    EXPECT_EQ(Doctor::endpoints(settings).at(1).text,
              QStringLiteral("OpenAI: server by https (OPENAI_BASE_URL)"));
}

TEST(DoctorServiceChecks, TheKeysAndServersOfTheRunningOneCount)
{
    const CleanProviderEnvironment environment;
    const EnvironmentVariable keyring("VELMO_KEYRING");
    const auto keychain = std::make_shared<FakeKeychain>();
    const SettingsManager settings(std::make_shared<InMemoryDefaults>(), keychain);
    environment.anthropicKey.assign("sk-secret");
    environment.anthropicUrl.assign("https://user:word@proxy.example.org/v1");
    // What the one that runs says of itself, and what it is like where "velmo doctor" is typed.
    const auto running =
        ProgramStatus::fromJson(ProgramStatus{.environment = ServiceEnvironment::own()}.toJson()).environment;
    ASSERT_TRUE(running.has_value());
    environment.anthropicKey.assign(std::nullopt);
    environment.anthropicUrl.assign(std::nullopt);
    const ServiceEnvironment here = ServiceEnvironment::own();

    const Finding key = Doctor::keys(settings, *keychain, *running).at(1);
    EXPECT_EQ(key.state, State::Fine);
    EXPECT_EQ(key.text, QStringLiteral("Anthropic: from the environment of the Velmo that runs "
                                       "(ANTHROPIC_API_KEY)"));
    EXPECT_EQ(Doctor::endpoints(settings, *running).at(0).text,
              QStringLiteral("Anthropic: proxy.example.org by https (ANTHROPIC_BASE_URL)"));
    EXPECT_THAT(Doctor::differences(here, here), SizeIs(0));
    const Findings differences = Doctor::differences(here, *running);
    ASSERT_THAT(differences, SizeIs(2));
    EXPECT_THAT(differences, Each(Field(&Finding::state, State::Limited)));
    EXPECT_TRUE(differences[0].text.startsWith(QStringLiteral("ANTHROPIC_API_KEY is not the same")));
    EXPECT_TRUE(differences[1].text.startsWith(QStringLiteral("ANTHROPIC_BASE_URL is not the same")));
}

TEST(DoctorServiceChecks, AKeyThatOnlyThisShellHasIsNoneForTheRunningOne)
{
    const CleanProviderEnvironment environment;
    const EnvironmentVariable keyring("VELMO_KEYRING");
    const auto keychain = std::make_shared<FakeKeychain>();
    const SettingsManager settings(std::make_shared<InMemoryDefaults>(), keychain);
    ServiceEnvironment running = ServiceEnvironment::own();
    environment.anthropicKey.assign("sk-secret");
    EXPECT_EQ(Doctor::keys(settings, *keychain, running).at(1).state, State::Broken);
    // A key in the keyring is for both, unless one of them is kept from it.
    keychain->items.insert(FakeKeychain::name(settings.keychainService, KeychainAccount::Anthropic), "sk-1");
    EXPECT_EQ(Doctor::keys(settings, *keychain, running).at(1).text,
              QStringLiteral("Anthropic: from the keyring"));
    running.isKeyringOff = true;
    EXPECT_EQ(Doctor::keys(settings, *keychain, running).at(1).state, State::Broken);
    EXPECT_THAT(Doctor::differences(ServiceEnvironment::own(), running), SizeIs(2));
}

TEST(DoctorServiceChecks, TheRunningOneTellsNoSecret)
{
    const CleanProviderEnvironment environment;
    environment.anthropicKey.assign("sk-secret");
    environment.openAIUrl.assign("sk-secret");
    environment.anthropicUrl.assign("https://sk-secret:sk-secret@example.org/sk-secret?sk-secret");
    const QString told = ProgramStatus{.environment = ServiceEnvironment::own()}.toJson();
    EXPECT_TRUE(told.contains(QStringLiteral("example.org")));
    EXPECT_FALSE(told.contains(QStringLiteral("sk-secret")));
}

TEST(DoctorServiceChecks, TheMicrophoneIsWhatTheSoundServerSays)
{
    using Answer = Result<QString, PlatformError>;
    const Finding found = Doctor::microphone(Answer(QStringLiteral("usb"))).at(0);
    EXPECT_EQ(found.state, State::Fine);
    EXPECT_EQ(found.details, (QJsonObject{{QStringLiteral("source"), QStringLiteral("usb")}}));
    const PlatformError error{PlatformError::Kind::Unsupported, QStringLiteral("There is no microphone.")};
    const Finding absent = Doctor::microphone(Answer(Failure{error})).at(0);
    EXPECT_EQ(absent.state, State::Limited);
    EXPECT_EQ(absent.text, QStringLiteral("There is no microphone."));
    EXPECT_EQ(Doctor::microphone(std::nullopt).at(0).text,
              QStringLiteral("The sound server does not answer."));
}

TEST(DoctorServiceChecks, PortalsAreToldByTheirVersions)
{
    BusSurvey bus;
    bus.portal = BusSurvey::Presence::Present;
    bus.portalInterfaces = {{"ScreenCast", 4}, {"Screenshot", 2}};
    const Finding present = Doctor::portals(bus, {.type = QStringLiteral("wayland")}).at(0);
    EXPECT_EQ(present.text, QStringLiteral("ScreenCast 4, Screenshot 2"));
    EXPECT_TRUE(present.details[QStringLiteral("present")].toBool());
    EXPECT_EQ(present.details[QStringLiteral("interfaces")][QStringLiteral("ScreenCast")].toInt(), 4);
    bus.portal = BusSurvey::Presence::Startable;
    EXPECT_EQ(Doctor::portals(bus, {.type = QStringLiteral("wayland")}).at(0).text,
              QStringLiteral("they can be started"));
    EXPECT_EQ(Doctor::portals(std::nullopt, {.type = QStringLiteral("x11")}).at(0).text,
              QStringLiteral("they do not answer; not needed on X11"));
}

TEST(DoctorServiceChecks, SettingsThatCannotBeUnderstoodAreSaid)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    EXPECT_EQ(Doctor::settingsFile(path, {}).at(0).state, State::Fine);
    const Findings broken = Doctor::settingsFile(path, QStringLiteral("illegal value"));
    EXPECT_EQ(broken.at(0).state, State::Limited);
    EXPECT_TRUE(broken.at(0).text.endsWith(QStringLiteral("cannot be understood: illegal value")));
    QFile aside(path + QStringLiteral(".bad"));
    ASSERT_TRUE(aside.open(QIODevice::WriteOnly));
    aside.close();
    EXPECT_EQ(Doctor::settingsFile(path, {}).at(1).text,
              QStringLiteral("put aside earlier: settings.json.bad"));
}

TEST(DoctorServiceChecks, ALogThatIsNoFileOfOursIsSaid)
{
    const QTemporaryDir folder;
    EXPECT_EQ(Doctor::log(folder.filePath(QStringLiteral("log"))).at(0).state, State::Fine);
    EXPECT_EQ(Doctor::log(folder.path()).at(0).state, State::Limited);
}

} // namespace velmo
