#pragma once
// The host's side of "ruvo/notifications" over a real in-process messenger: it records every call
// the application makes and answers from a script (success with null by default), and can call
// the application as the host does when the user activates a toast.

#include "base/json.h"
#include "method_channel.h"
#include "platform/method_channel.h"
#include "platform/method_channel_json.h"
#include "support/run_sync.h"

#include <QStringList>
#include <map>
#include <string>
#include <vector>

namespace ruvo::test {

struct FakeNotifyHost {
    struct Call {
        std::string method;
        engine::EncodableValue args;
    };

    explicit FakeNotifyHost(RuvoMessengerRef messenger) : channel(messenger, "ruvo/notifications")
    {
        channel.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResponder r) {
            calls.push_back({call.method, call.arguments});
            const auto it = answers.find(call.method);
            if (it != answers.end())
                r.reply(it->second);
            else
                r.success();
        });
    }

    QStringList methods() const
    {
        QStringList out;
        for (const Call &c : calls)
            out << QString::fromStdString(c.method);
        return out;
    }
    int count(const std::string &method) const
    {
        int n = 0;
        for (const Call &c : calls)
            n += c.method == method ? 1 : 0;
        return n;
    }
    // The arguments of each call of a method, as compact JSON, oldest first.
    QStringList argsOf(const std::string &method) const
    {
        QStringList out;
        for (const Call &c : calls)
            if (c.method == method)
                out << QString::fromStdString(json::serialize(platform::toJson(c.args)));
        return out;
    }
    void answer(const std::string &method, const json::Value &value)
    {
        answers[method] = engine::MethodReply::success(platform::toEncodable(value));
    }
    // Calls the application as the host does on a toast activation.
    void callApp(const std::string &method, const json::Object &args)
    {
        bool answered = false;
        channel.invokeMethod(method, platform::toEncodable(json::Value(args)),
                             [&answered](const engine::MethodReply &) { answered = true; });
        waitUntil([&] { return answered; });
    }

    engine::MethodChannel channel;
    std::vector<Call> calls;
    std::map<std::string, engine::MethodReply> answers;
};

} // namespace ruvo::test
