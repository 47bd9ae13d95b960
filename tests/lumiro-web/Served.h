#pragma once

// One lumiro-web server on a free loopback port, in a scratch folder holding the record
// ann/99/99/99, on the real stressmon and pulsemeter on the simulated sensor.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "lumiro-web/FrontEnd.h"
#include "lumiro-web/WebServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

const std::string token = "test-token-0123456789";
const std::string json = "application/json";

struct Served : testing::Test {
    static void SetUpTestSuite() { setenv("LUMIRO_SIM", "1", 1); }

    // Limits may be set before SetUp by a fixture built on this one.
    void SetUp() override {
        if (!fileExists(dir.file("users.txt"))) writeFile(dir.file("users.txt"), "ann/99/99/99\n");
        FrontEnd::Settings s;
        s.folder = dir.path();
        s.stressmon = std::string(LUMIRO_BIN_DIR) + "/stressmon";
        s.pulsemeter = std::string(LUMIRO_BIN_DIR) + "/pulsemeter";
        s.coefficients = std::string(LUMIRO_SOURCE_DIR) + "/data/coeffnoise.dat";
        front = std::make_unique<FrontEnd>(s);
        server = std::make_unique<WebServer>(*front, token, HostCheck("127.0.0.1", names), limits);
        std::string problem;
        ASSERT_TRUE(server->bind("127.0.0.1", 0, problem)) << problem;
        serving = std::thread([this] { server->run(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_read_timeout(30, 0);
    }
    void TearDown() override {
        if (!server) return;
        server->stop();
        if (serving.joinable()) serving.join();
    }

    httplib::Result post(const std::string &path, const std::string &body, bool withToken = true) {
        httplib::Headers headers;
        if (withToken) headers.emplace("X-Lumiro-Token", token);
        return client->Post(path.c_str(), headers, body, json.c_str());
    }

    // A read, as the owner's page makes it: with the token.
    httplib::Result get(const std::string &path) {
        return client->Get(path.c_str(), httplib::Headers{{"X-Lumiro-Token", token}});
    }

    // Every file in the folder with its content.
    std::string snapshot() const {
        std::string all;
        for (const char *f : {"status.txt", "username.txt", "exit.txt", "session.txt", "config.txt",
                              "users.txt", "eventlog.txt", "coeffnoise.dat", "white.txt", "pulse"}) {
            all +=
                std::string(f) + (fileExists(dir.file(f)) ? "=" + readFile(dir.file(f)) : " missing") + "\n";
        }
        return all;
    }

    nlohmann::json state() {
        auto res = get("/api/state");
        return res && res->status == 200 ? nlohmann::json::parse(res->body) : nlohmann::json{};
    }

    ConnectionLimits limits;
    std::vector<std::string> names{"lumiro.local"};  // besides the loopback names
    ScratchDir dir;
    std::unique_ptr<FrontEnd> front;
    std::unique_ptr<WebServer> server;
    std::thread serving;
    std::unique_ptr<httplib::Client> client;
};

}  // namespace
