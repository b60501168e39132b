#include "support/voice/VoiceTest.h"

namespace velmo {

using practice::ScenarioKind;

namespace {

/// Answers the creation with an address for polls, and every poll with success.
class ScriptedService final : public HttpClient {
    struct Exchange final : HttpExchange {};
    struct Body final : HttpBody {
        explicit Body(QByteArray ownBytes)
            : bytes(std::move(ownBytes))
        {}
        void read(Consumer consumer, EndHandler onEnd) override
        {
            consumer(bytes);
            onEnd(std::nullopt);
        }
        QByteArray bytes;
    };

public:
    explicit ScriptedService(QByteArray pollAddress)
        : pollAddress_(std::move(pollAddress))
    {}
    std::unique_ptr<HttpExchange> send(HttpRequest request, HeadHandler onHead) override
    {
        requests.push_back(request);
        const QByteArray body = request.method == "POST" ? R"({"urls":{"get":")" + pollAddress_ + R"("}})"
                                                         : R"({"status":"succeeded","output":"Hello"})";
        onHead(HttpResponse{{200, {}}, std::make_unique<Body>(body)});
        return std::make_unique<Exchange>();
    }

    std::vector<HttpRequest> requests;

private:
    QByteArray pollAddress_;
};

} // namespace

/// The key goes to the service that the sound is sent to, and nowhere else.
class TokenTest : public VoiceTest {
protected:
    /// What comes of an address for polls, with a service at this base address.
    QString transcribeAt(const QByteArray& base, const QByteArray& pollAddress)
    {
        baseUrl.assign(base);
        ScriptedService scripted(pollAddress);
        service = makeService(scripted);
        const QString text = recordAndTranscribe();
        polled = scripted.requests.size() > 1 ? scripted.requests.at(1).url.toEncoded() : QByteArray();
        created = scripted.requests.at(0).url.toEncoded();
        service.reset();
        return text;
    }

    QByteArray created;
    QByteArray polled;
};

TEST_F(TokenTest, TheUsualServiceIsReplicate)
{
    const QByteArray address = "https://api.replicate.com/v1/predictions/p1";
    EXPECT_EQ(transcribeAt("", address), u"Hello");
    EXPECT_EQ(created, "https://api.replicate.com/v1/predictions");
    EXPECT_EQ(polled, address);
}

TEST_F(TokenTest, TheSameServiceIsPolledHoweverItsAddressIsWritten)
{
    for (const char* address :
         {"https://api.replicate.com:443/v1/predictions/p1", "HTTPS://API.Replicate.com/other",
          "https://api.replicate.com/v1/predictions/p1?wait=1"})
        EXPECT_EQ(transcribeAt("", address), u"Hello") << address;
    EXPECT_EQ(transcribeAt("http://127.0.0.1", "http://127.0.0.1:80/x"), u"Hello");
    EXPECT_EQ(transcribeAt("http://[::1]:8080", "http://[::1]:8080/x"), u"Hello");
}

TEST_F(TokenTest, AnotherServiceIsNotAskedForTheResult)
{
    for (const char* address :
         {"https://evil.example/v1/predictions/p1", "http://api.replicate.com/v1/predictions/p1",
          "https://api.replicate.com:8443/v1/predictions/p1", "https://replicate.com/v1/predictions/p1",
          "https://api.replicate.com.evil.example/p1", "https://api.replicate.com@evil.example/p1",
          "https://user:word@api.replicate.com/p1", "https://api.replicate.com\\\\@evil.example/p1",
          "https://evil.example#@api.replicate.com/", "//api.replicate.com/p1", "/v1/predictions/p1", "p1",
          "ftp://api.replicate.com/p1", "file:///etc/passwd", "http://127.0.0.1/p1", "https://",
          "not an address", "https://api.replicate.com:x/p1"}) {
        EXPECT_EQ(transcribeAt("", address), u"! Unexpected response from Replicate API") << address;
        EXPECT_EQ(polled, "") << address;
    }
    EXPECT_EQ(transcribeAt("http://127.0.0.1:8080", "http://127.0.0.1:8081/p1"),
              u"! Unexpected response from Replicate API");
    EXPECT_EQ(transcribeAt("http://127.0.0.1:8080", "http://localhost:8080/p1"),
              u"! Unexpected response from Replicate API");
    EXPECT_EQ(transcribeAt("http://127.0.0.1:8080", "https://127.0.0.1:8080/p1"),
              u"! Unexpected response from Replicate API");
}

TEST_F(TokenTest, AnotherServerNeverHearsFromUs)
{
    practice::PracticeServer other;
    ASSERT_NE(other.start(), 0);
    server.setSpeech({.pollOrigin = other.baseUrl()});
    EXPECT_EQ(recordAndTranscribe(), u"! Unexpected response from Replicate API");
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(other.openedConnections(), 0);
}

TEST_F(TokenTest, RedirectsAreErrorsAndNotFollowed)
{
    practice::PracticeServer other;
    ASSERT_NE(other.start(), 0);
    for (const auto kind : {ScenarioKind::Redirect302, ScenarioKind::Redirect307}) {
        const QString text = QStringLiteral("! HTTP ") +
                             QString::number(kind == ScenarioKind::Redirect302 ? 302 : 307) +
                             QStringLiteral(" from Replicate API: ");
        server.enqueue({{.kind = kind, .redirectTo = other.baseUrl()}});
        EXPECT_TRUE(recordAndTranscribe().startsWith(text));
        server.enqueue({{}, {.kind = kind, .redirectTo = other.baseUrl()}});
        EXPECT_TRUE(recordAndTranscribe().startsWith(text));
    }
    EXPECT_EQ(server.requests().size(), 6);
    EXPECT_EQ(other.openedConnections(), 0);
}

TEST_F(TokenTest, PlainHttpToAnotherComputerIsRefused)
{
    baseUrl.assign("http://service.example");
    EXPECT_EQ(recordAndTranscribe(),
              u"! The service's address must begin with https: plain http is only used on "
              u"this computer.");
}

TEST_F(TokenTest, AKeyThatTheServiceRepeatsIsBlanked)
{
    server.setSpeech({.createStatus = 403, .echoKey = true});
    QString text = recordAndTranscribe();
    EXPECT_TRUE(text.contains(QStringLiteral("the key '***' was refused"))) << text.toStdString();
    EXPECT_TRUE(messages().constLast().contains(QStringLiteral("the key '***' was refused")));

    server.setSpeech({.pollStatus = 403, .echoKey = true});
    text = recordAndTranscribe();
    EXPECT_TRUE(text.contains(QStringLiteral("the key '***' was refused"))) << text.toStdString();
    EXPECT_TRUE(messages().constLast().contains(QStringLiteral("the key '***' was refused")));

    answerPoll(200, R"({"status":"failed","error":"dummy\u002dtoken-of-this-test was refused"})");
    EXPECT_EQ(recordAndTranscribe(), u"! Transcription failed: *** was refused");
    EXPECT_TRUE(messages().constLast().contains(QStringLiteral("error=*** was refused body=")));

    answerPoll(200, R"({"status":"succeeded","output":"Hello","log":"dummy-token-of-this-test"})");
    EXPECT_EQ(recordAndTranscribe(), u"Hello");
    EXPECT_TRUE(messages().constLast().contains(QStringLiteral("\"log\":\"***\"")));

    answerPoll(200, R"({"status":"dummy-token-of-this-test"})");
    server.setSpeech({.pollsBeforeEnd = 0});
    (void)recordAndTranscribe();
    EXPECT_EQ(messages().at(3), u"Prediction status=***");
}

TEST_F(TokenTest, AKeyWithALineBreakIsNotSent)
{
    renewService(QStringLiteral("key\r\nX-Other: 1"));
    EXPECT_EQ(recordAndTranscribe(), u"! A header of the request, such as the key, contains a line break.");
    EXPECT_EQ(server.openedConnections(), 0);
}

} // namespace velmo
