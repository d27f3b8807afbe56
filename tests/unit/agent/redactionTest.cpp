// What is hidden: by the names of variables, by their types, and in texts by what they look like.
#include "exceptions/redaction.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "exceptionTest.h"
#include "exceptions/redactedNumbers.h"

using agent::redaction;
using agent::redactionMode;
using agent::redactionSettings;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

constexpr const char* kText = "Ljava/lang/String;";

redaction with(redactionSettings settings = {}) {
  if (settings.mode == redactionMode::off) {
    settings.mode = redactionMode::standard;
  }
  return redaction(std::move(settings));
}

std::string shown(std::string_view text, redactionSettings settings = {}) {
  std::string changed;
  return std::string(with(std::move(settings)).text(text, true, changed));
}

std::string strict(std::string_view text) {
  return shown(text, {.mode = redactionMode::strict});
}

bool hides(std::string_view name, std::string_view signature = kText,
           redactionSettings settings = {}) {
  return with(std::move(settings)).ofVariable(name, signature).has_value();
}

// --- Names ---

TEST(redactionByName, findsWordsOfSecretsInAnyStyle) {
  for (const char* name :
       {"password",   "userPassword",  "user_password", "USER_PASSWORD", "user-password",
        "PassWord",   "dbpassword",    "password2",     "passwordHash",  "passwd",
        "pwd",        "userPwd",       "secret",        "clientSecret",  "secrets",
        "token",      "authToken",     "accesstoken",   "tokens",        "OAuth2Token",
        "apikey",     "apiKey",        "api_key",       "API_KEY",       "APIKey",
        "x-api-key",  "authorization", "Authorization", "cookie",        "setCookie",
        "cookies",    "credential",    "credentials",   "pin",           "PIN",
        "userPin",    "user_pin",      "pin1",          "pins",          "cvv",
        "cvv2",       "cvc",           "ssn",           "SSN",           "customerSsn",
        "iban",       "IBAN",          "card",          "cardNumber",    "card_number",
        "creditCard", "passphrase",    "privateKey",    "accessKey",     "sessionId",
        "JSESSIONID", "val$password",  "pass",          "jwt",           "otp"}) {
    EXPECT_TRUE(hides(name)) << name;
  }
}

TEST(redactionByName, leavesWordsThatOnlyBeginOrEndLikeThem) {
  for (const char* name :
       {"tokenizer", "spinning", "pinned",   "discard",   "cardinality", "secretary", "mapping",
        "spin",      "shipping", "wildcard", "scorecard", "compass",     "passenger", "firstPass",
        "bypass",    "session",  "key",      "keyboard",  "primaryKey",  "name",      "author",
        "opinion",   "pinch",    "cvs",      "caliban",   "url",         "",          "_",
        "$",         "user",     "address",  "assassin",  "cookiejar1x"}) {
    EXPECT_FALSE(hides(name)) << name;
  }
}

TEST(redactionByName, showsNumbersAndAnswersAboutSecrets) {
  EXPECT_FALSE(hides("tokenCount", "I"));
  EXPECT_FALSE(hides("maxTokenAge", "J"));
  EXPECT_FALSE(hides("isPasswordExpired", "Z"));
  EXPECT_FALSE(hides("maxTokens", "I"));
  EXPECT_FALSE(hides("cards", "J"));
  EXPECT_TRUE(hides("tokens", "[I"));
  EXPECT_TRUE(hides("pins", "I"));
  EXPECT_TRUE(hides("pin", "I"));
  EXPECT_TRUE(hides("cardNumber", "J"));
  EXPECT_TRUE(hides("tokenCount", kText));
}

TEST(redactionByName, knowsTheUsersOwnNames) {
  const redactionSettings own{.names = {"customerId", "salary"}};
  EXPECT_TRUE(hides("customerId", "I", own));
  EXPECT_TRUE(hides("old_customer_id", kText, own));
  EXPECT_TRUE(hides("baseSalary", "Z", own));
  EXPECT_FALSE(hides("customer", kText, own));
  EXPECT_TRUE(hides("password", kText, own));
}

TEST(redactionByName, showsWhatTheUserWantsToSee) {
  const redactionSettings own{.shown = {"cardType", "token"}};
  EXPECT_FALSE(hides("cardType", kText, own));
  EXPECT_FALSE(hides("nextToken", kText, own));
  EXPECT_TRUE(hides("cardNumber", kText, own));
  EXPECT_TRUE(hides("tokenPassword", kText, own));
}

TEST(redactionByName, hidesANameThatIsTooLongToLookAt) {
  EXPECT_TRUE(hides(std::string(513, 'a')));
}

// --- Types ---

TEST(redactionByType, knowsClassesOfSecrets) {
  for (const char* type :
       {"[C", "[[C", "Lcom/example/Password;", "Lcom/example/UserPassword;",
        "Lcom/example/PasswordHolder$Inner;", "Lcom/example/ClientSecret;",
        "Ljavax/crypto/SecretKey;", "Lcom/example/AwsCredentials;", "[Lcom/example/Credential;",
        "Ljava/net/HttpCookie;", "Lcom/example/Cookie;", "Ljavax/security/auth/Subject;",
        "Ljavax/security/auth/x500/X500Principal;", "Ljava/security/PrivateKey;",
        "Ljava/security/interfaces/RSAPrivateKey;", "Lsun/security/rsa/RSAPrivateCrtKeyImpl;"}) {
    EXPECT_TRUE(hides("x", type)) << type;
  }
  for (const char* type :
       {"[B", "C", "I", kText, "Lcom/example/Secretary;", "Ljava/security/Policy;",
        "Lcom/secret/Shop;", "Ljava/net/CookieManager;", "Lcom/example/Keyboard;",
        "Ljava/util/Map;"}) {
    EXPECT_FALSE(hides("x", type)) << type;
  }
}

TEST(redactionByType, knowsTheUsersOwnClasses) {
  const redactionSettings own{.types = {"com.example.Vault", "*Patient*", "com.clinic.*", "Dose"}};
  EXPECT_TRUE(hides("x", "Lcom/example/Vault;", own));
  EXPECT_TRUE(hides("x", "Lorg/a/PatientFile;", own));
  EXPECT_TRUE(hides("x", "Lcom/clinic/a/Room;", own));
  EXPECT_TRUE(hides("x", "[Lorg/b/Dose;", own));
  EXPECT_FALSE(hides("x", "Lcom/example/Vaults;", own));
  EXPECT_FALSE(hides("x", "Lorg/b/Overdose;", own));
}

// --- Values ---

struct sample {
  const char* text;
  const char* shown;
};

void expectEach(const std::vector<sample>& samples) {
  for (const sample& each : samples) {
    EXPECT_EQ(shown(each.text), each.shown);
  }
}

TEST(redactionByValue, hidesNumbersOfCards) {
  expectEach({{"4111111111111111", "<redacted:card>"},
              {"card 4111 1111 1111 1111 of Bob", "card <redacted:card> of Bob"},
              {"4111-1111-1111-1111,", "<redacted:card>,"},
              {"378282246310005", "<redacted:card>"},
              {"3782 822463 10005", "<redacted:card>"},
              {"pan=6011000990139424;", "pan=<redacted:card>;"},
              {"4222222222222", "<redacted:card>"},
              {"12 4111 1111 1111 1111", "12 <redacted:card>"},
              {"1234 4111 1111 1111 1111", "1234 <redacted:card>"}});
}

TEST(redactionByValue, showsOtherNumbers) {
  for (const char* text :
       {"4111111111111112", "1732289391000", "1732289391001", "2024-01-15-12-30-45",
        "0.4111111111111111", "41111111111111111111111", "x4111111111111111", "4111 1111",
        "0000000000000000", "550e8400-e29b-41d4-a716-446655440000", "192.168.100.200"}) {
    EXPECT_EQ(shown(text), text);
  }
}

TEST(redactionByValue, hidesNumbersOfAccounts) {
  expectEach({{"DE89370400440532013000", "<redacted:iban>"},
              {"to GB82 WEST 1234 5698 7654 32.", "to <redacted:iban>."},
              {"DE89370400440532013001", "DE89370400440532013001"},
              {"DE8937040044053201300", "DE8937040044053201300"},
              {"XX89370400440532013000", "XX89370400440532013000"}});
}

TEST(redactionByValue, hidesTokens) {
  const std::string jwt =
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
  EXPECT_EQ(shown("x " + jwt + ", y"), "x <redacted:jwt>, y");
  expectEach({{"Bearer abc.DEF-123", "Bearer <redacted:token>"},
              {"sent bearer 0123456789abcdef!", "sent bearer <redacted:token>!"},
              {"Basic dXNlcjpwYXNz", "Basic <redacted:token>"},
              {"Basic authentication failed", "Basic authentication failed"},
              {"the bearer channel", "the bearer channel"},
              {"key AKIAIOSFODNN7EXAMPLE", "key <redacted:token>"},
              {"ghp_0123456789abcdef0123456789abcdef0123", "<redacted:token>"},
              {"eyJ is no token.", "eyJ is no token."}});
}

TEST(redactionByValue, hidesPrivateKeys) {
  expectEach({{"a -----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY----- b",
               "a <redacted:key> b"},
              {"-----BEGIN PRIVATE KEY-----\nMIIE", "<redacted:key>"},
              {"-----BEGIN CERTIFICATE-----\nMIIE\n-----END CERTIFICATE-----",
               "-----BEGIN CERTIFICATE-----\nMIIE\n-----END CERTIFICATE-----"}});
}

TEST(redactionByValue, hidesWhatAPairWithASecretNameHas) {
  expectEach({
      {"https://h/p?user=bob&password=hunter2&x=1",
       "https://h/p?user=bob&password=<redacted:password>&x=1"},
      {"jdbc:sqlserver://h;user=sa;password=a,b;encrypt=true",
       "jdbc:sqlserver://h;user=sa;password=<redacted:password>;encrypt=true"},
      {"User[name=Bob, password=hunter2]", "User[name=Bob, password=<redacted:password>]"},
      {"User(password=a,name=Bob)", "User(password=<redacted:password>,name=Bob)"},
      {"{\"password\": \"hun\\\"ter2\", \"a\": 1}",
       "{\"password\": \"<redacted:password>\", \"a\": 1}"},
      {"{\\\"token\\\":\\\"hunter2\\\",\\\"a\\\":1}",
       "{\\\"token\\\":\\\"<redacted:password>\\\",\\\"a\\\":1}"},
      {"{\"tokens\":[\"a\",\"b\"],\"c\":1}", "{\"tokens\":<redacted:password>,\"c\":1}"},
      {"java -Dkey.password=hunter2 Main", "java -Dkey.password=<redacted:password> Main"},
      {"Main -Dpin=1234 x", "Main -Dpin=<redacted:password> x"},
      {"Main --password hunter2 --verbose", "Main --password <redacted:password> --verbose"},
      {"Main --api-key=hunter2", "Main --api-key=<redacted:password>"},
      {"password = 'my secret words'", "password = '<redacted:password>'"},
      {"password: hunter2 refused", "password: <redacted:password> refused"},
      {"Authorization: Digest username=bob, x\nHost: a",
       "Authorization: <redacted:password>\nHost: a"},
      {"{Cookie=a=b; c=d, Host=x}", "{Cookie=<redacted:password>, Host=x}"},
      {"-H 'Cookie: a=b; c=d' http://h", "-H 'Cookie: <redacted:password>' http://h"},
      {"<a><password>hunter2</password></a>", "<a><password><redacted:password></password></a>"},
      {"u=http%3A%2F%2Fh%3Ftoken%3Dhunter2%26a",
       "u=http%3A%2F%2Fh%3Ftoken%3D<redacted:password>%26a"},
      {"token=Bearer hunter", "token=<redacted:password>"},
      {"password={bcrypt}$2a$10$abc, x=1", "password=<redacted:password>, x=1"},
      {"{\"password\":\"{noop}hunter2\"}", "{\"password\":\"<redacted:password>\"}"},
      {"{tokens=[a, b], card={n=1}, x=2}",
       "{tokens=<redacted:password>, card=<redacted:password>, x=2}"},
      {"<secret><![CDATA[hun<ter]]></secret>", "<secret><redacted:password></secret>"},
      {"<secret><![CDATA[hunter", "<secret><redacted:password>"},
      {"Main --pass hunter2 -x", "Main --pass <redacted:password> -x"},
      {"Main --pass=hunter2", "Main --pass=<redacted:password>"},
      {"password := hunter2", "password := <redacted:password>"},
      {"tokens=a1, maxTokens: 7", "tokens=<redacted:password>, maxTokens: 7"},
      {"cvv: 737, ssn: 123-45-6789", "cvv: <redacted:password>, ssn: <redacted:password>"},
  });
}

TEST(redactionByValue, showsPairsThatHideNothing) {
  for (const char* text : {"password=",
                           "password=null",
                           "password=?",
                           "password=***",
                           "passwordExpired=true",
                           "tokenCount=5",
                           "token == null",
                           "password != x",
                           "unexpected token: }",
                           "Password::new",
                           "password=<redacted:password>",
                           "monkey=1",
                           "a secret between us",
                           "it is a card: no",
                           "password: must not be empty",
                           "secret: is missing",
                           "secret: not found",
                           "password: size must be 8",
                           "max_tokens=512",
                           "{\"max_tokens\": 512}",
                           "cvv: required",
                           "--bypass x",
                           "<note><![CDATA[a]]></note>"}) {
    EXPECT_EQ(shown(text), text);
  }
}

TEST(redactionByValue, hidesPasswordsInUrls) {
  expectEach({{"https://bob:hunter2@host/p", "https://bob:<redacted:password>@host/p"},
              {"redis://:hunter2@host:1", "redis://:<redacted:password>@host:1"},
              {"ftp://bob:hun/ter@2@host", "ftp://bob:<redacted:password>@host"},
              {"jdbc:oracle:thin:scott/tiger@//h:1521/x",
               "jdbc:oracle:thin:scott/<redacted:password>@//h:1521/x"},
              {"jdbc:oracle:thin:scott/\"ti@ger\"@h:1521:x",
               "jdbc:oracle:thin:scott/<redacted:password>@h:1521:x"},
              {"'jdbc:oracle:thin:a/b' user@host", "'jdbc:oracle:thin:a/b' user@host"},
              {"http://host:8080/a?mail=b@c.d", "http://host:8080/a?mail=b@c.d"},
              {"//bob:hunter2@host/p", "//bob:<redacted:password>@host/p"},
              {"https://bob@host/", "https://bob@host/"}});
}

TEST(redactionByValue, hidesATokenThatIsTheUserOfAUrl) {
  expectEach(
      {{"https://ghp_0123456789abcdef0123:x-oauth-basic@host/p", "https://<redacted:token>@host/p"},
       {"https://ghp_0123456789abcdef0123@host/p", "https://<redacted:token>@host/p"},
       {"https://sk_live_0123456789abcdef:@host", "https://<redacted:token>@host"}});
}

TEST(redactionByValue, hidesNumbersThatAreThoseOfCards) {
  EXPECT_TRUE(with().ofNumber(4111111111111111));
  EXPECT_TRUE(with().ofNumber(378282246310005));
  EXPECT_FALSE(with().ofNumber(4111111111111112));
  EXPECT_FALSE(with().ofNumber(1732289391000));
  EXPECT_FALSE(with().ofNumber(-4111111111111111));
  EXPECT_FALSE(with({.mode = redactionMode::names}).ofNumber(4111111111111111));
}

TEST(redactionByValue, hidesWhatLooksRandomInStrictModeOnly) {
  const std::string key = "kR7xQ2mZ9vL4tB8wN1cY";
  EXPECT_EQ(shown("id " + key), "id " + key);
  EXPECT_EQ(strict("id " + key), "id <redacted:entropy>");
  EXPECT_EQ(strict("550e8400-e29b-41d4-a716-446655440000"), "<redacted:entropy>");
  EXPECT_EQ(strict("unexpected token: x1"), "unexpected token: <redacted:password>");
  for (const char* text :
       {"AbstractAnnotationConfigDispatcherServletInitializer", "com.example.shop.CheckoutService",
        "12345678901234567890123", "/usr/lib/jvm/java-17-openjdk-amd64/bin/java", "a short text"}) {
    EXPECT_EQ(strict(text), text);
  }
}

TEST(redactionByValue, doesNotLookAtValuesByNamesAlone) {
  EXPECT_EQ(shown("password=x", {.mode = redactionMode::names}), "password=x");
}

// --- The users' own patterns ---

TEST(redactionByPattern, hidesPartsThatAreLikeIt) {
  const redactionSettings own{.values = {"CUST-####-##", "K?Y*END", "v1.*"}};
  EXPECT_EQ(shown("of CUST-1234-56, x", own), "of <redacted:pattern>, x");
  EXPECT_EQ(shown("CUST-1234-5", own), "CUST-1234-5");
  EXPECT_EQ(shown("CUST-1234-567", own), "CUST-1234-567");
  EXPECT_EQ(shown("aCUST-1234-56", own), "aCUST-1234-56");
  EXPECT_EQ(shown("KEYaENDbEND.", own), "<redacted:pattern>.");
  EXPECT_EQ(shown("KEY a END", own), "KEY a END");
  EXPECT_EQ(shown("x v1.abc/def y", own), "x <redacted:pattern> y");
}

TEST(redactionByPattern, hidesWhatReachesOverAnotherHit) {
  const redactionSettings own{.values = {"ID-*-X"}};
  EXPECT_EQ(shown("ID-4111111111111111-X", own), "<redacted:pattern>");
  EXPECT_EQ(shown("password=ID-1-X", own), "password=<redacted:pattern>");
}

TEST(redactionByPattern, refusesMalformedSettings) {
  using agent::problemOf;
  EXPECT_THAT(problemOf({.values = {"*"}}), HasSubstr("redactValues '*': expected a pattern"));
  EXPECT_THAT(problemOf({.values = {"??*"}}), HasSubstr("redactValues"));
  EXPECT_THAT(problemOf({.values = {""}}), HasSubstr("redactValues ''"));
  EXPECT_THAT(problemOf({.names = {"*"}}), HasSubstr("redactNames '*': expected a word"));
  EXPECT_THAT(problemOf({.types = {"*.*"}}), HasSubstr("redactTypes"));
  EXPECT_THAT(problemOf({.shown = {"-"}}), HasSubstr("showNames"));
  EXPECT_THAT(problemOf({.names = std::vector<std::string>(33, "a")}), HasSubstr("at most 32"));
  EXPECT_THAT(problemOf({.names = {"a"}, .types = {"b.C"}, .values = {"#"}, .shown = {"d"}}),
              IsEmpty());
}

TEST(redactionByPattern, keepsWhatWasThereWhenSettingsAreRefused) {
  ASSERT_THAT(redaction::configure({.mode = redactionMode::strict}), IsEmpty());
  EXPECT_THAT(redaction::configure({.mode = redactionMode::names, .values = {"*"}}),
              Not(IsEmpty()));
  ASSERT_TRUE(redaction::ofProcess());
  EXPECT_EQ(redaction::ofProcess()->mode(), redactionMode::strict);
  EXPECT_THAT(redaction::configure({}), IsEmpty());
  EXPECT_FALSE(redaction::ofProcess());
}

// --- In records ---

class redactionInRecords : public test::exceptionTest {
 protected:
  static constexpr const char* kObject = "Ljava/lang/Object;";

  void beginRedacted(const char* options = "redact=standard") {
    begin({.classVariables = true, .methodArguments = true, .localVariables = true}, options);
  }
};

TEST_F(redactionInRecords, namesAndTypesOfVariablesHideWithoutARead) {
  beginRedacted();
  EXPECT_EQ(topOf({frameOf("a.B.m",
                           {{"password", kText, vm.makeString("hunter2")},
                            {"pin", "I", jint{1234}},
                            {"chars", "[C", nullptr}},
                           {{"tokenCount", "I", jint{7}}})})
                .arguments,
            test::entry("password", 7, "<redacted:name>") +
                test::entry("pin", 7, "<redacted:name>") +
                test::entry("chars", 7, "<redacted:type>"));
  EXPECT_EQ(vm.calls("GetLocalObject"), 0U);
}

TEST_F(redactionInRecords, textsAreSearchedBeforeTheyAreCut) {
  beginRedacted();
  const std::string before(250, 'x');
  const auto local = [&](const std::string& text) {
    return topOf({frameOf("a.B.m", {}, {{"v", kText, vm.makeString(text)}})}).locals;
  };
  EXPECT_EQ(local(before + " 4111111111111111"), test::entry("v", 7, before + " <reda"));
  EXPECT_EQ(local("4111111111111111"), test::entry("v", 7, "<redacted:card>"));
  EXPECT_EQ(local("plain"), test::entry("v", 7, "plain"));
}

TEST_F(redactionInRecords, fieldsAreHiddenByNameTypeAndValue) {
  beginRedacted();
  fake::object* const vault = objectWith("com.example.SecretVault", {{"inside", "I", jint{42}}});
  fake::object* const holder =
      objectWith("com.example.Holder", {{"secret", kText, vm.makeString("hunter2")},
                                        {"number", "J", jlong{4111111111111111}},
                                        {"note", kText, vm.makeString("https://bob:hunter2@h/")},
                                        {"any", kObject, vault},
                                        {"plain", kText, vm.makeString("pen")}});
  const std::string text = topOf({frameOf("a.B.m", {}, {{"v", kObject, holder}})}).locals;
  EXPECT_THAT(text, HasSubstr(test::entry("secret", 7, "<redacted:name>")));
  EXPECT_THAT(text, HasSubstr(test::entry("number", 7, "<redacted:card>")));
  EXPECT_THAT(text, HasSubstr("https://bob:<redacted:password>@h/"));
  EXPECT_THAT(text, HasSubstr(test::entry("any", 7, "<redacted:type>")));
  EXPECT_THAT(text, HasSubstr("pen"));
  EXPECT_THAT(text, Not(HasSubstr("hunter2")));
  EXPECT_THAT(text, Not(HasSubstr("inside")));
}

TEST_F(redactionInRecords, partsOfAUrlThatHaveThePasswordAreHidden) {
  beginRedacted();
  const auto local = [&](const char* name, const char* text) {
    return topOf({frameOf("a.B.m", {}, {{name, kText, vm.makeString(text)}})}).locals;
  };
  const auto hidden = [](const char* name) { return test::entry(name, 7, "<redacted:password>"); };
  EXPECT_EQ(local("userInfo", "bob:hunter2"), hidden("userInfo"));
  EXPECT_EQ(local("decodedUserInfo", "bob:hunter2"), hidden("decodedUserInfo"));
  EXPECT_EQ(local("authority", "bob:hunter2@host:80"), hidden("authority"));
  EXPECT_EQ(local("userInfo", "bob"), test::entry("userInfo", 7, "bob"));
  EXPECT_EQ(local("userInfo", ""), test::entry("userInfo", 7, ""));
  EXPECT_EQ(local("authority", "bob@host:80"), test::entry("authority", 7, "bob@host:80"));
  EXPECT_EQ(local("authority", "host:80"), test::entry("authority", 7, "host:80"));
}

TEST_F(redactionInRecords, nothingIsHiddenUnlessAskedFor) {
  beginRedacted("");
  EXPECT_EQ(topOf({frameOf("a.B.m", {{"password", kText, vm.makeString("hunter2")}})}).arguments,
            test::entry("password", 7, "hunter2"));
}

TEST_F(redactionInRecords, listsAreJoinedByColonsAndMalformedOnesIgnored) {
  beginRedacted("logLevel=1,redact=NAMES,redactNames=salary:age,showNames=pin,redactValues=*");
  EXPECT_EQ(topOf({frameOf("a.B.m", {{"age", "I", jint{3}}, {"pin", "I", jint{4}}})}).arguments,
            test::entry("age", 7, "<redacted:name>") + test::entry("pin", 4, "4"));
  EXPECT_THAT(log(),
              ::testing::Contains(::testing::Field(&test::logRecord::message,
                                                   HasSubstr("Ignoring option 'redactValues=*'"))));
}

// --- Bounds ---

TEST(redactionBounds, whatIsNotSearchedIsHidden) {
  std::string text(agent::redacted::kScannedBytes, ' ');
  EXPECT_EQ(shown(text), text);
  EXPECT_THAT(shown(text + "4111111111111111"), EndsWith("<redacted:notScanned>"));
}

TEST(redactionBounds, noPartOfASecretAtTheEndOfTheSearchIsShown) {
  const std::string secret = "4111 1111 1111 1111";
  for (std::size_t before = agent::redacted::kScannedBytes - 40;
       before < agent::redacted::kScannedBytes + 5; ++before) {
    const std::string result = shown(std::string(before, ' ') + secret + std::string(99, ' '));
    ASSERT_THAT(result, Not(HasSubstr("4111"))) << before;
  }
  std::string changed;
  const std::string token = "eyJ" + std::string(3000, 'a') + ".bbbbb";
  const std::string start = std::string(3000, ' ') + token.substr(0, 2500);
  EXPECT_THAT(std::string(with().text(start, false, changed)), Not(HasSubstr("eyJ")));
  const std::string pair = std::string(3000, ' ') + "password=" + std::string(2000, 'z');
  EXPECT_THAT(std::string(with().text(pair, false, changed)), Not(HasSubstr("z")));
}

// Texts that a search could go over again and again, which takes a tenth of a second and more.
TEST(redactionBounds, theTimeGrowsWithTheLengthOnly) {
  const redactionSettings own{.mode = redactionMode::strict, .values = {"a*b*c", "*-x", "?#*y"}};
  const redaction rules{own};
  for (const std::string piece :
       {"=",       ":",       "://",      "-----BEGIN ", "eyJ-",       "password=<redacted:",
        "<",       ">",       "a-",       "1 ",          "1111 ",      "\"",
        "\\\"",    "token=[", "basic a-", "password=*",  "[",          "]=",
        "-a ",     "%3D",     "a1",       "sk-",         "<password>", "DE89 ",
        "bearer ", "@",       "a,",       "password=,",  "user:x/",    "ab-ab#"}) {
    std::string half;
    while (half.size() < agent::redacted::kScannedBytes / 2) {
      half += piece;
    }
    const auto timeOf = [&](const std::string& text) {
      std::clock_t best = std::numeric_limits<std::clock_t>::max();
      for (int i = 0; i < 5; ++i) {
        std::string changed;
        const std::clock_t begin = std::clock();
        rules.text(text, true, changed);
        best = std::min(best, std::clock() - begin);
      }
      return static_cast<double>(best) / CLOCKS_PER_SEC;
    };
    constexpr double kJitter = 0.02;
    EXPECT_LT(timeOf(half + half), 3 * timeOf(half) + kJitter) << piece;
  }
}

}  // namespace
