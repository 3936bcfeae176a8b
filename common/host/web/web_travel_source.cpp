// The page's travel source: the live run's past made again in travel workers. A page
// worker cannot be forked, so each copy of the run is a worker of its own that runs
// the program's module from power-on and can only go forward (web_travel_copy.cpp).
// The source keeps a few of them, each parked at the refresh its last request ended
// at, and hands a request to the copy parked nearest before it; where every copy is
// past it, a copy is made again from power-on (the oldest used, once there are
// enough). A copy is sent the run's input only when it is given a request, so a copy
// that waits costs nothing. Nothing of this is made until travel is first used.
//
// The workers are started and reached by run_worker.js (Module.mode13Page's travel
// calls): the messages are wire.h's, the live run's module writes and reads them on
// both sides, and the page's main thread never sees them.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/host/travel/wire.h"
#include "common/host/web/web_travel.h"

namespace host {

namespace {

// A new travel worker; its number.
EM_JS(int, TravelSpawn, (), { return Module.mode13Page.travelSpawn(); });
EM_JS(void, TravelKill, (int copy), { Module.mode13Page.travelKill(copy); });
EM_JS(void, TravelSend, (int copy, const std::uint8_t* bytes, int size),
      { Module.mode13Page.travelSend(copy, bytes, size); });
EM_JS(void, TravelCancel, (int copy, std::uint32_t request),
      { Module.mode13Page.travelCancel(copy, request >>> 0); });
// The size of the next message from a copy, or -1 when none has come; then its copy's
// number and the bytes.
EM_JS(int, TravelNextSize, (), { return Module.mode13Page.travelNextSize(); });
EM_JS(int, TravelNextCopy, (), { return Module.mode13Page.travelNextCopy(); });
EM_JS(void, TravelTake, (std::uint8_t * into), { Module.mode13Page.travelTake(into); });

// Copies kept at once. Each is a module's memory (about 20 MB): four keep a run's
// recent past, a seek's last place and the picture's neighbours at hand.
constexpr std::size_t most_copies = 4;
// The request of a copy parking ahead; the live run's are numbered from 1 up.
constexpr std::uint32_t parking_request = 0xFFFFFFFF;

class WebTravelSource final : public travel::TravelSource {
public:
    explicit WebTravelSource(const travel::RunOrigin& origin) {
        travel::BeginMessage begin;
        begin.program = origin.settings.program;
        begin.time_of_day_cs = origin.settings.time_of_day_cs;
        begin.disk_time = origin.settings.disk_time;
        begin.heap = origin.settings.heap;
        begin.dos_memory = origin.settings.dos_memory;
        begin.folder = origin.folder;
        begin.file_hash = origin.file_hash;
        begin_ = begin;
    }
    ~WebTravelSource() override {
        for (const Copy& c : copies_) TravelKill(c.worker);
    }

    void FileRead(const FileCheck& file) override { reads_.push_back(file); }
    void Append(const pc::InputEvent& event) override { events_.push_back(event); }
    void SetWatermark(pc::Micros t) override {
        watermark_ = std::max(watermark_, t);
        // A copy that makes a request may have run on to the watermark: it hears at once.
        for (Copy& c : copies_)
            if (c.request != 0) Feed(c);
    }
    void RunEnded() override { SetWatermark(std::numeric_limits<pc::Micros>::max()); }

    void TakeOver(std::uint64_t refresh, pc::Micros, std::uint64_t events,
                  std::uint64_t reads) override {
        events_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(events_.size(), events)));
        reads_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(reads_.size(), reads)));
        queued_.clear();
        // A copy that was given input the run no longer has, or has gone past the
        // refresh, is of another run now.
        std::erase_if(copies_, [&](const Copy& c) {
            const bool other = c.request != 0 || c.events_sent > events || c.reads_sent > reads ||
                               c.from > refresh || c.ended;
            if (other) TravelKill(c.worker);
            return other;
        });
    }

    std::uint32_t Request(std::uint64_t first, std::uint64_t last) override {
        const std::uint32_t id = next_request_++;
        queued_.push_back({id, std::max<std::uint64_t>(first, 1), std::max(first, last)});
        Dispatch();
        return id;
    }

    void Cancel(std::uint32_t request) override {
        std::erase_if(queued_, [&](const Queued& q) { return q.id == request; });
        for (Copy& c : copies_) {
            if (c.request == request && !c.cancelled) {
                c.cancelled = true;
                TravelCancel(c.worker, request);
            }
        }
        std::erase_if(arrived_, [&](const travel::Arrival& a) { return a.request == request; });
    }

    bool Poll(travel::Arrival& out) override {
        Receive();
        if (arrived_.empty()) return false;
        out = std::move(arrived_.front());
        arrived_.pop_front();
        return true;
    }

    std::optional<std::string> Failure() const override { return failure_; }

private:
    struct Queued {
        std::uint32_t id = 0;
        std::uint64_t first = 0, last = 0;
    };
    struct Copy {
        int worker = 0;
        // The first refresh it can make: the one it is parked in.
        std::uint64_t from = 1;
        std::uint32_t request = 0;  // being made, or 0
        bool cancelled = false;
        // Where a copy parking ahead goes (its request is parking_request).
        std::uint64_t heading = 0;
        bool ended = false;  // its program ended or its run failed: it makes nothing more
        std::size_t events_sent = 0, reads_sent = 0;
        pc::Micros watermark_sent = 0;
        std::uint64_t used = 0;  // when it was last given a request
    };

    void Send(Copy& c, const travel::Message& message) {
        out_.clear();
        travel::Encode(message, out_);
        TravelSend(c.worker, out_.data(), static_cast<int>(out_.size()));
    }

    // What the copy has not been told yet.
    void Feed(Copy& c) {
        for (; c.reads_sent < reads_.size(); ++c.reads_sent)
            Send(c, travel::FileReadMessage{reads_[c.reads_sent]});
        while (c.events_sent < events_.size()) {
            const std::size_t n =
                std::min(travel::events_per_message, events_.size() - c.events_sent);
            travel::InputMessage input;
            input.events.assign(events_.begin() + static_cast<std::ptrdiff_t>(c.events_sent),
                                events_.begin() + static_cast<std::ptrdiff_t>(c.events_sent + n));
            Send(c, input);
            c.events_sent += n;
        }
        if (c.watermark_sent != watermark_) {
            Send(c, travel::WatermarkMessage{watermark_});
            c.watermark_sent = watermark_;
        }
    }

    Copy& Fresh() {
        Copy c;
        c.worker = TravelSpawn();
        copies_.push_back(c);
        Send(copies_.back(), begin_);
        return copies_.back();
    }

    // The copy to make the request, or none while every one is busy.
    Copy* Choose(const Queued& q) {
        Copy* best = nullptr;
        Copy* oldest = nullptr;
        for (Copy& c : copies_) {
            if (c.request != 0) continue;
            if (!c.ended && c.from <= q.first && (!best || c.from > best->from)) best = &c;
            if (!oldest || c.ended || (!oldest->ended && c.used < oldest->used)) oldest = &c;
        }
        if (best) return best;
        // A copy parking ahead gets there sooner than a copy made again now.
        for (const Copy& c : copies_)
            if (c.request == parking_request && c.heading <= q.first &&
                q.first - c.heading <= 2 * (q.last - q.first + 1))
                return nullptr;
        if (copies_.size() < most_copies) return &Fresh();
        if (!oldest) return nullptr;
        // Every copy idle is past the request: the one used longest ago starts again.
        TravelKill(oldest->worker);
        copies_.erase(copies_.begin() + (oldest - copies_.data()));
        return &Fresh();
    }

    void Give(Copy& c, std::uint32_t id, std::uint64_t first, std::uint64_t last) {
        Feed(c);
        Send(c, travel::RequestMessage{id, first, last});
        c.request = id;
        c.cancelled = false;
        c.used = ++uses_;
    }

    void Dispatch() {
        while (!queued_.empty()) {
            Copy* c = Choose(queued_.front());
            if (!c) return;
            const Queued q = queued_.front();
            queued_.pop_front();
            const bool back = last_first_ && q.last < *last_first_;
            last_first_ = q.first;
            c->heading = 0;
            Give(*c, q.id, q.first, q.last);
            if (back) ParkAhead(q);
        }
    }

    // Going back, each request comes before every copy's place, and a copy made again
    // from power-on takes the time of the whole run up to it: the copies not needed
    // now go on ahead to where the next requests will be, side by side, and park there
    // (their pictures are not sent on).
    void ParkAhead(const Queued& q) {
        const std::uint64_t span = q.last - q.first + 1;
        for (std::uint64_t k = 1; k < most_copies; ++k) {
            if (q.first <= k * span) return;
            const std::uint64_t at = q.first - k * span;
            const auto near = [&](const Copy& c) {
                const std::uint64_t place = c.request != 0 ? c.heading : c.from;
                return !c.ended && place != 0 && place <= at && at - place < span;
            };
            if (std::any_of(copies_.begin(), copies_.end(), near)) continue;
            Copy* spare = nullptr;
            for (Copy& c : copies_)
                if (c.request == 0 && (c.ended || c.from > q.first) &&
                    (!spare || c.used < spare->used))
                    spare = &c;
            if (!spare && copies_.size() < most_copies) {
                spare = &Fresh();
            } else if (spare) {
                TravelKill(spare->worker);
                copies_.erase(copies_.begin() + (spare - copies_.data()));
                spare = &Fresh();
            } else {
                return;
            }
            spare->heading = at;
            Give(*spare, parking_request, at, at);
        }
    }

    Copy* CopyOf(int worker) {
        for (Copy& c : copies_)
            if (c.worker == worker) return &c;
        return nullptr;
    }

    void Arrive(Copy& c, travel::Arrival arrival) {
        if (c.cancelled || c.request == 0 || c.request == parking_request) return;
        arrival.request = c.request;
        arrived_.push_back(std::move(arrival));
    }

    void Receive() {
        bool freed = false;
        for (int size = TravelNextSize(); size >= 0; size = TravelNextSize()) {
            const int worker = TravelNextCopy();
            bytes_.resize(static_cast<std::size_t>(size));
            TravelTake(bytes_.data());
            Copy* c = CopyOf(worker);
            // A copy let go of may still have said something.
            if (!c) continue;
            travel::MessageReader reader;
            reader.Add(bytes_);
            std::optional<travel::Message> m = reader.Next();
            if (!m) {
                failure_ = "a travel worker's message is damaged";
                continue;
            }
            travel::Arrival a;
            if (auto* p = std::get_if<travel::PictureMessage>(&*m)) {
                a.kind = travel::Arrival::Kind::Picture;
                a.refresh = p->refresh;
                a.picture = std::move(p->picture);
                Arrive(*c, std::move(a));
            } else if (const auto* progress = std::get_if<travel::ProgressMessage>(&*m)) {
                c->from = progress->refresh;
            } else if (std::holds_alternative<travel::DoneMessage>(*m)) {
                a.kind = travel::Arrival::Kind::Done;
                Arrive(*c, std::move(a));
                c->request = 0;
                freed = true;
            } else if (const auto* e = std::get_if<travel::EndedMessage>(&*m)) {
                a.kind = travel::Arrival::Kind::Ended;
                a.refresh = e->refreshes;
                a.status = e->status;
                Arrive(*c, std::move(a));
                c->request = 0;
                c->ended = true;
                freed = true;
            } else if (const auto* error = std::get_if<travel::ErrorMessage>(&*m)) {
                a.kind = travel::Arrival::Kind::Error;
                a.error = error->text;
                if (c->request == 0) failure_ = error->text;
                Arrive(*c, std::move(a));
                c->request = 0;
                c->ended = true;
                freed = true;
            }
        }
        if (freed) Dispatch();
    }

    travel::BeginMessage begin_;
    std::vector<FileCheck> reads_;
    std::vector<pc::InputEvent> events_;
    pc::Micros watermark_ = 0;
    std::vector<Copy> copies_;
    std::deque<Queued> queued_;
    std::deque<travel::Arrival> arrived_;
    std::uint32_t next_request_ = 1;
    std::uint64_t uses_ = 0;
    // The first refresh of the request given last.
    std::optional<std::uint64_t> last_first_;
    std::optional<std::string> failure_;
    std::vector<std::uint8_t> out_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<travel::TravelSource> StartWebTravel(const travel::RunOrigin& origin,
                                                     std::string&) {
    return std::make_unique<WebTravelSource>(origin);
}

}  // namespace host
