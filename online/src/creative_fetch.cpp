// How an ad reaches the game: the creative from the service's house ads,
// then its picture, each through the service connection.
#include <nlohmann/json.hpp>

#include "ad_state.h"
#include "engine/render/picture_decode.h"
#include "engine/runtime/engine.h"
#include "online/service_connection.h"

namespace online::ads {

using engine::decodePicture;
using engine::DeliveryScope;
using engine::PixelImage;
using engine::Result;
using engine::Ticket;

namespace {

using nlohmann::json;

// Only the id is required; other fields of a missing or wrong type are left empty. The reward
// falls back part by part: {"amount": 5} alone gives 5 coins.
std::optional<Creative> readCreative(const json& j) {
    if (!j.is_object() || !j.contains("id") || !j["id"].is_string()) return std::nullopt;
    Creative c;
    c.id = j["id"].get<std::string>();
    auto text = [&](const char* key) { return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : ""; };
    c.title = text("title");
    c.text = text("text");
    c.link = text("link");
    c.image = text("image");
    if (j.contains("reward") && j["reward"].is_object()) {
        const json& r = j["reward"];
        if (r.contains("type") && r["type"].is_string()) c.reward.type = r["type"].get<std::string>();
        if (r.contains("amount") && r["amount"].is_number()) c.reward.amount = r["amount"].get<double>();
    }
    return c;
}

}  // namespace

void fetchCreative(const SharedPtr& net, AdFormat format,
                   std::function<void(std::optional<Creative>, std::optional<AdError>)> done) {
    // Counted before any outcome, so configured errors and a missing connection count as requests
    // too.
    ++net->requests;
    const FormatBehaviour& b = net->behaviour(format);
    if (b.loadError) {
        // Even a failure known at once takes the network's latency and arrives on the worker, so
        // callers see one kind of answer.
        later(*net, [done = std::move(done), error = *b.loadError] { done(std::nullopt, AdError{error}); });
        return;
    }
    if (!net->connection) {
        later(*net, [done = std::move(done)] { done(std::nullopt, AdError{"No ad service"}); });
        return;
    }
    // The connection may hold its callback for long; a weak pointer keeps that from prolonging the
    // network's life. If the network is gone by then, `done` is never called.
    std::weak_ptr<AdNetwork::Shared> weak = net;
    const double latency = net->config.latencySeconds;
    Ticket ticket = net->engine.expectAnswer(latency);
    net->connection->send(service::call::ad(formatName(format)), [weak, latency, ticket = std::move(ticket),
                                                                  done = std::move(done)](ServiceReply reply) mutable {
        SharedPtr n = weak.lock();
        if (!n) return;
        // `note`: a line for the log, in the same answer.
        auto answer = [weak, latency, ticket = std::move(ticket), done = std::move(done)](
                          std::optional<Creative> c, std::optional<AdError> e, std::string note = {}) mutable {
            SharedPtr alive = weak.lock();
            if (!alive) return;
            // Moves the answer from the connection's thread to this network's worker. The latency
            // comes on top of the time the service took.
            alive->worker.schedule(
                latency, [ticket = std::move(ticket), done = std::move(done), c = std::move(c), e = std::move(e),
                          note = std::move(note), &engine = alive->engine]() mutable {
                    DeliveryScope scope(ticket);
                    // Posted inside the scope, ahead of `done`, so the log line belongs to the
                    // same answer.
                    if (!note.empty()) engine.post([&engine, note] { engine.trace().log(note); });
                    done(std::move(c), std::move(e));
                });
        };
        // 204 and 0 are told apart before the general test, which would report them as server
        // errors. A 503 ends up there as "Ad server error 503".
        if (reply.status == 204) return answer(std::nullopt, AdError{"No fill"});
        if (reply.status == 0) return answer(std::nullopt, AdError{"Network error: " + reply.error});
        if (reply.status != 200)
            return answer(std::nullopt, AdError{"Ad server error " + std::to_string(reply.status)});
        std::optional<Creative> c = readCreative(reply.body);
        if (!c) return answer(std::nullopt, AdError{"Invalid response from the ad server"});
        if (c->image.empty()) return answer(std::move(c), std::nullopt);
        // The picture comes the same way as the creative; without it the
        // ad still shows its title and text.
        const std::string id = c->id;
        // `id` is a copy because this same call moves the creative into the callback, and
        // arguments are evaluated in no fixed order.
        n->connection->send(service::call::adImage(id), [weak, c = std::move(*c),
                                                         answer = std::move(answer)](ServiceReply image) mutable {
            // Saves decoding a picture that nobody would get.
            if (weak.expired()) return;
            std::string why;
            if (image.status == 200) {
                if (Result<PixelImage> pixels = decodePicture(image.bytes))
                    c.picture = std::make_shared<const PixelImage>(std::move(*pixels));
                else
                    why = pixels.error();
            } else {
                // A failed picture is not an ad error: the reason only goes into the note, and the
                // picture stays null.
                why = image.status == 0 ? image.error : "the ad server answered " + std::to_string(image.status);
            }
            // Built before the creative is moved away, as it needs the id. For creative "a1" and
            // status 404 it ends in "the ad server answered 404".
            std::string note = why.empty() ? "" : "ads: the picture of " + c.id + " did not load: " + why;
            answer(std::move(c), std::nullopt, std::move(note));
        });
    });
}

}  // namespace online::ads
