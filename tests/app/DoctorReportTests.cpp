#include "app/doctor/Checks.h"
#include "app/doctor/Report.h"
#include "app/doctor/SeenKeychain.h"
#include "fakes/FakeKeychain.h"
#include "fakes/InMemoryDefaults.h"
#include "support/core/Environment.h"
#include "support/core/Printing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gmock/gmock.h>

namespace velmo {

namespace {

using State = Finding::State;
using testing::Each;
using testing::Field;
using testing::SizeIs;

const Findings kFindings{
    {.area = QStringLiteral("Session"), .text = QStringLiteral("X11")},
    {.area = QStringLiteral("Keys"),
     .state = State::Broken,
     .text = QStringLiteral("Anthropic: none"),
     .advice = QStringLiteral("Set one."),
     .details = {{QStringLiteral("source"), QStringLiteral("none")}}},
    {.area = QStringLiteral("Keys"), .state = State::Limited, .text = QStringLiteral("OpenAI: none")},
};

EventTap::StartReport tapWith(const QStringList& problems)
{
    return {true, problems};
}

} // namespace

TEST(DoctorReport, LinesUpWhatItFound)
{
    EXPECT_EQ(reportAsText(kFindings), QStringLiteral("ok   Session  X11\n"
                                                      "FAIL Keys     Anthropic: none\n"
                                                      "              -> Set one.\n"
                                                      "note          OpenAI: none\n"
                                                      "\n"
                                                      "Velmo cannot do its main job here: 1 thing is in the "
                                                      "way.\n"));
}

TEST(DoctorReport, SaysWhatItComesTo)
{
    EXPECT_FALSE(canWork(kFindings));
    const Findings good{kFindings.at(0), kFindings.at(2)};
    EXPECT_TRUE(canWork(good)) << "what is limited still works";
    EXPECT_TRUE(reportAsText(good).endsWith(QStringLiteral("\n\nVelmo can do its main job here.\n")));
    const Findings bad{kFindings.at(1), kFindings.at(1)};
    EXPECT_TRUE(reportAsText(bad).endsWith(QStringLiteral(": 2 things are in the way.\n")));
}

TEST(DoctorReport, TellsToolsTheSame)
{
    const QJsonObject report =
        QJsonDocument::fromJson(reportAsJson(kFindings, QStringLiteral("1.2.3")).toUtf8()).object();
    EXPECT_EQ(report[QStringLiteral("velmo")].toString(), QStringLiteral("1.2.3"));
    EXPECT_FALSE(report[QStringLiteral("works")].toBool(true));
    const QJsonArray findings = report[QStringLiteral("findings")].toArray();
    ASSERT_EQ(findings.size(), 3);
    EXPECT_EQ(findings[0].toObject(), (QJsonObject{{QStringLiteral("area"), QStringLiteral("Session")},
                                                   {QStringLiteral("state"), QStringLiteral("fine")},
                                                   {QStringLiteral("text"), QStringLiteral("X11")}}));
    EXPECT_EQ(findings[1][QStringLiteral("state")].toString(), QStringLiteral("broken"));
    EXPECT_EQ(findings[1][QStringLiteral("advice")].toString(), QStringLiteral("Set one."));
    EXPECT_EQ(findings[1][QStringLiteral("details")][QStringLiteral("source")].toString(),
              QStringLiteral("none"));
    EXPECT_EQ(findings[2][QStringLiteral("state")].toString(), QStringLiteral("limited"));
}

TEST(DoctorChecks, EachRefusedGestureIsALineWithAdvice)
{
    const QStringList refused{QStringLiteral("Ctrl+Alt+Space is held by another program."),
                              QStringLiteral("Middle button is held by another program.")};
    const Findings findings = Doctor::gestures({}, EventTap::StartReport{true, refused, {refused[0]}}, false);
    ASSERT_THAT(findings, SizeIs(2));
    EXPECT_THAT(findings, Each(Field(&Finding::state, State::Limited)));
    EXPECT_EQ(findings[0].text, refused[0]);
    EXPECT_EQ(findings[1].text, refused[1]);
    EXPECT_TRUE(findings[0].advice.contains(QStringLiteral("another hotkey")));
    EXPECT_TRUE(findings[1].advice.contains(QStringLiteral("switch the middle button off")));
    EXPECT_FALSE(findings[1].advice.contains(QStringLiteral("hotkey")));
}

TEST(DoctorChecks, WithoutATapThereIsNoMainJob)
{
    EXPECT_EQ(Doctor::gestures({}, tapWith({}), false).at(0).state, State::Fine);
    EXPECT_EQ(Doctor::gestures({}, EventTap::StartReport{}, false).at(0).state, State::Broken);
    EXPECT_EQ(Doctor::gestures({}, std::nullopt, false).at(0).state, State::Broken);
    const Findings missing = Doctor::gestures(QStringLiteral("No XTEST."), tapWith({}), false);
    EXPECT_EQ(missing.at(0).state, State::Broken);
    EXPECT_EQ(missing.at(0).text, QStringLiteral("No XTEST."));
}

TEST(DoctorChecks, TheRunningOnesTapIsTakenFromItsWord)
{
    const EventTap::StartReport told{
        true, {QStringLiteral("One."), QStringLiteral("Two.")}, {QStringLiteral("One.")}};
    const Doctor::RunningProgram running{{.kind = RemoteOutcome::Kind::Answered,
                                          .reply = {true, ProgramStatus{.tap = told}.toJson()},
                                          .processID = 5}};
    EXPECT_EQ(running.status().tap, told);
    const Doctor::RunningProgram strange{{.kind = RemoteOutcome::Kind::Answered, .reply = {}}};
    EXPECT_FALSE(strange.status().tap.started);
}

TEST(DoctorChecks, OneThatStartsIsAskedAgain)
{
    const auto answer = [](bool isAccepted, const char* text) {
        return RemoteOutcome{.kind = RemoteOutcome::Kind::Answered,
                             .reply = {isAccepted, QString::fromUtf8(text)}};
    };
    const std::vector<RemoteOutcome> answers{answer(false, "Velmo is ending."),
                                             answer(true, R"({"tapStarted": false, "tapProblems": []})"),
                                             answer(true, R"({"tapStarted": true, "tapProblems": []})")};
    size_t asked = 0;
    const auto running = Doctor::RunningProgram::ask([&] { return answers.at(asked++); },
                                                     Clock::now() + std::chrono::seconds(30));
    EXPECT_EQ(asked, 3U);
    EXPECT_TRUE(running.status().tap.started);

    asked = 1;
    const auto late = Doctor::RunningProgram::ask([&] { return answers.at(asked++); }, Clock::now());
    EXPECT_EQ(asked, 2U) << "there was no time left";
    const Finding finding = Doctor::gestures({}, late.status().tap, true).at(0);
    EXPECT_EQ(finding.state, State::Limited);
    EXPECT_EQ(finding.text, QStringLiteral("the Velmo that runs does not watch them yet"));
}

TEST(DoctorChecks, OneWhoseGesturesFailedIsNotAskedAgain)
{
    int asked = 0;
    const auto running = Doctor::RunningProgram::ask(
        [&] {
            ++asked;
            return RemoteOutcome{
                .kind = RemoteOutcome::Kind::Answered,
                .reply = {true, QStringLiteral(R"({"tapStarted": false, "tapProblems": ["No."]})")}};
        },
        Clock::now() + std::chrono::seconds(30));
    EXPECT_EQ(asked, 1);
    const Finding finding = Doctor::gestures({}, running.status().tap, true).at(0);
    EXPECT_EQ(finding.state, State::Broken);
    EXPECT_EQ(finding.text, QStringLiteral("No."));
}

TEST(DoctorChecks, OneThatHangsIsInTheWay)
{
    const Findings findings = Doctor::program(
        Doctor::RunningProgram{{.kind = RemoteOutcome::Kind::Silent, .processID = 5}}, QStringLiteral("1"));
    EXPECT_EQ(findings.at(0).state, State::Broken);
    EXPECT_TRUE(findings.at(0).advice.contains(QStringLiteral("kill -9 5")));
}

TEST(DoctorChecks, ADisplayThatHangsIsToldFromOneThatIsNotThere)
{
    const Findings silent = Doctor::display(QStringLiteral(":3"), std::nullopt, {}, std::nullopt);
    EXPECT_EQ(silent.at(0).text, QStringLiteral(":3 does not answer in time"));
    const Findings absent = Doctor::display(QStringLiteral(":3"), X11Survey{}, {}, std::nullopt);
    EXPECT_EQ(absent.at(0).text, QStringLiteral(":3 cannot be reached"));
    EXPECT_EQ(silent.at(0).state, State::Broken);
    EXPECT_EQ(absent.at(0).state, State::Broken);
}

TEST(DoctorChecks, ADisplayThatFallsSilentKeepsWhatWasSeenOfIt)
{
    X11Survey survey;
    survey.isReachable = true;
    survey.windowManager = QStringLiteral("Openbox");
    const Findings findings = Doctor::display(QStringLiteral(":3"), survey, std::nullopt, std::nullopt);
    ASSERT_THAT(findings, SizeIs(3));
    EXPECT_EQ(findings[0].text, QStringLiteral("Openbox"));
    EXPECT_EQ(findings[2].state, State::Broken);
    EXPECT_EQ(findings[2].text, QStringLiteral(":3 does not answer in time"));
}

TEST(DoctorChecks, PicturesThatLackSomethingAreALimitAndNoneAtAllIsNot)
{
    EXPECT_EQ(Doctor::capture(std::nullopt).at(0).state, State::Broken);
    EXPECT_EQ(Doctor::capture(std::nullopt).at(0).text,
              QStringLiteral("the screen could not be read in time"));
    X11CaptureSurvey survey;
    EXPECT_EQ(Doctor::capture(survey).at(0).state, State::Broken);
    survey.isCaptured = true;
    EXPECT_EQ(Doctor::capture(survey).at(0).state, State::Fine);
    survey.problems.append(QStringLiteral("No Composite."));
    EXPECT_EQ(Doctor::capture(survey).at(0).state, State::Limited);
    EXPECT_EQ(Doctor::capture(survey).at(0).text, QStringLiteral("No Composite."));
}

TEST(DoctorChecks, OnlyTheSelectedServiceNeedsAKey)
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

TEST(DoctorChecks, TheKeyringIsAskedOnceForEachService)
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

TEST(DoctorChecks, AKeyringThatCannotBeReadHasAdviceOfItsOwn)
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

TEST(DoctorChecks, ServersAreNamedByTheirHostAlone)
{
    const CleanProviderEnvironment environment;
    const EnvironmentVariable replicate("REPLICATE_BASE_URL");
    environment.openAIUrl.assign("http://user:word@192.0.2.1:8080/v1?token=word");
    environment.anthropicUrl.assign("http://localhost:11434");
    const Findings findings = Doctor::endpoints();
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

TEST(DoctorChecks, AnAddressThatIsNoneIsNotRepeated)
{
    const CleanProviderEnvironment environment;
    // What has no scheme and no dot may be a key that was put into the wrong variable.
    for (const char* value : {"ftp://word", "sk-word", "word:8080", "https://", "http://[word"}) {
        environment.openAIUrl.assign(value);
        const Finding finding = Doctor::endpoints().at(1);
        EXPECT_EQ(finding.state, State::Limited);
        EXPECT_EQ(finding.text, QStringLiteral("OpenAI: what OPENAI_BASE_URL holds is no web address"));
        EXPECT_EQ(finding.details, (QJsonObject{{QStringLiteral("service"), QStringLiteral("openai")},
                                                {QStringLiteral("configured"), true}}));
    }
}

TEST(DoctorChecks, AHostNeedsNoSchemeIfItIsSurelyOne)
{
    const CleanProviderEnvironment environment;
    environment.openAIUrl.assign("models.example.org");
    EXPECT_EQ(Doctor::endpoints().at(1).text,
              QStringLiteral("OpenAI: models.example.org by https (OPENAI_BASE_URL)"));
    environment.openAIUrl.assign("localhost:11434");
    EXPECT_EQ(Doctor::endpoints().at(1).text, QStringLiteral("OpenAI: localhost by http (OPENAI_BASE_URL)"));
    environment.openAIUrl.assign("https://server/v1");
    EXPECT_EQ(Doctor::endpoints().at(1).text, QStringLiteral("OpenAI: server by https (OPENAI_BASE_URL)"));
}

TEST(DoctorChecks, TheKeysAndServersOfTheRunningOneCount)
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
    EXPECT_EQ(Doctor::endpoints(*running).at(0).text,
              QStringLiteral("Anthropic: proxy.example.org by https (ANTHROPIC_BASE_URL)"));
    EXPECT_THAT(Doctor::differences(here, here), SizeIs(0));
    const Findings differences = Doctor::differences(here, *running);
    ASSERT_THAT(differences, SizeIs(2));
    EXPECT_THAT(differences, Each(Field(&Finding::state, State::Limited)));
    EXPECT_TRUE(differences[0].text.startsWith(QStringLiteral("ANTHROPIC_API_KEY is not the same")));
    EXPECT_TRUE(differences[1].text.startsWith(QStringLiteral("ANTHROPIC_BASE_URL is not the same")));
}

TEST(DoctorChecks, AKeyThatOnlyThisShellHasIsNoneForTheRunningOne)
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

TEST(DoctorChecks, TheRunningOneTellsNoSecret)
{
    const CleanProviderEnvironment environment;
    environment.anthropicKey.assign("sk-secret");
    environment.openAIUrl.assign("sk-secret");
    environment.anthropicUrl.assign("https://sk-secret:sk-secret@example.org/sk-secret?sk-secret");
    const QString told = ProgramStatus{.environment = ServiceEnvironment::own()}.toJson();
    EXPECT_TRUE(told.contains(QStringLiteral("example.org")));
    EXPECT_FALSE(told.contains(QStringLiteral("sk-secret")));
}

TEST(DoctorChecks, TheTrayIsWhicheverThereIs)
{
    const auto kindOf = [](bool onDisplay, BusSurvey::Presence onBus) {
        X11Survey display;
        display.hasTray = onDisplay;
        BusSurvey bus;
        bus.tray = onBus;
        return Doctor::tray(display, bus).at(0).details[QStringLiteral("kind")].toString();
    };
    using Presence = BusSurvey::Presence;
    EXPECT_EQ(kindOf(false, Presence::Present), QStringLiteral("statusNotifier"));
    EXPECT_EQ(kindOf(true, Presence::Present), QStringLiteral("statusNotifier"));
    EXPECT_EQ(kindOf(true, Presence::Absent), QStringLiteral("embedding"));
    EXPECT_EQ(kindOf(true, Presence::Silent), QStringLiteral("none")) << "the toolkit would wait for it";
    EXPECT_EQ(kindOf(false, Presence::Absent), QStringLiteral("none"));
}

TEST(DoctorChecks, TheMicrophoneIsWhatTheSoundServerSays)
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

TEST(DoctorChecks, PortalsAreToldByTheirVersions)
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

TEST(DoctorChecks, SettingsThatCannotBeUnderstoodAreSaid)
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

TEST(DoctorChecks, ALogThatIsNoFileOfOursIsSaid)
{
    const QTemporaryDir folder;
    EXPECT_EQ(Doctor::log(folder.filePath(QStringLiteral("log"))).at(0).state, State::Fine);
    EXPECT_EQ(Doctor::log(folder.path()).at(0).state, State::Limited);
}

TEST(DoctorChecks, TheSessionIsTheEnvironments)
{
    const EnvironmentVariable display("DISPLAY");
    const EnvironmentVariable wayland("WAYLAND_DISPLAY");
    const EnvironmentVariable desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    const auto first = [] { return Doctor::session(Doctor::SessionKind::fromEnvironment()).at(0); };
    EXPECT_EQ(first().state, State::Broken);
    wayland.assign("wayland-0");
    EXPECT_EQ(first().state, State::Broken);
    display.assign(":0");
    EXPECT_EQ(first().state, State::Limited);
    wayland.assign(std::nullopt);
    EXPECT_EQ(first().state, State::Fine);
    EXPECT_EQ(Doctor::session(Doctor::SessionKind::fromEnvironment()).at(1).text,
              QStringLiteral("ubuntu, GNOME"));
}

} // namespace velmo
