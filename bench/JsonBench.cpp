// Reading JSON documents whose objects have many members. A reader linear in its input parses a
// 100,000-member object in about the time per byte of a 1,000-member one ("per-byte ratio"), and
// reads a glb whose JSON holds 100,000 nodes in about the time of parsing an equally large ordinary
// document ("glb ratio": the document parsed and the model read from it, as inspect does, against
// reading the bytes and one parse of a list of records of the same size; "glb_vs_numbers" against
// the cheapest document, a plain array of numbers). Each iteration times both sides in
// turn, so every ratio comes from one run.
#include "platform/JsonText.h"
#include "sandbox/scene/GlbDocument.h"
#include "sandbox/scene/GlbModel.h"
#include "tests/support/HostileInputs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>

namespace {

double Seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string ObjectOf(int members) {
    std::string text = "{";
    for (int i = 0; i < members; ++i)
        text += (i ? ",\"member" : "\"member") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

// Ordinary documents at least `bytes` long: a list of records of a few members each (what most JSON
// files hold), and the cheapest kind to parse, a plain array of numbers.
std::string RecordsOfSize(std::size_t bytes) {
    std::string text = "[";
    for (int i = 0; text.size() < bytes; ++i)
        text += std::string(i ? "," : "") + R"({"name":"record)" + std::to_string(i) + R"(","tags":["a"]})";
    return text + "]";
}

std::string NumbersOfSize(std::size_t bytes) {
    std::string text = "[";
    for (int i = 0; text.size() < bytes; ++i)
        text += (i ? "," : "") + std::to_string(i % 1000000);
    return text + "]";
}

void Parse(const std::string& text) {
    Platform::JsonDocument document;
    if (!Platform::ParseJsonText(text, document))
        std::abort();
    benchmark::DoNotOptimize(document);
}

void ManyMembers(benchmark::State& state) {
    const std::string small = ObjectOf(1000), large = ObjectOf(100000);
    double smallSeconds = 0, largeSeconds = 0;
    for (auto _ : state) {
        // The small object many times over, so that both sides parse about as many bytes.
        smallSeconds += Seconds([&] {
            for (int i = 0; i < 100; ++i)
                Parse(small);
        });
        largeSeconds += Seconds([&] { Parse(large); });
    }
    const double perByteSmall = smallSeconds / (100.0 * static_cast<double>(small.size()));
    const double perByteLarge = largeSeconds / static_cast<double>(large.size());
    state.counters["ns_per_byte_1000"] = perByteSmall * 1e9 / static_cast<double>(state.iterations());
    state.counters["ns_per_byte_100000"] = perByteLarge * 1e9 / static_cast<double>(state.iterations());
    state.counters["per_byte_ratio"] = perByteLarge / perByteSmall;
}

// Arg 0: bare nodes (35 bytes each); 1: nodes with a name and a matrix (about 70 bytes, a city's
// blocks).
void GlbOfManyNodes(benchmark::State& state) {
    const std::string glb = HostileInputs::SharedMeshGlb(100000, 3, state.range(0) == 1);
    const std::string records = RecordsOfSize(glb.size()), numbers = NumbersOfSize(glb.size());
    std::uint32_t contentLength;
    std::memcpy(&contentLength, glb.data() + 12, 4);
    const std::string content = glb.substr(20, contentLength);
    double glbSeconds = 0, recordsSeconds = 0, numbersSeconds = 0, contentSeconds = 0;
    // The bytes read, then parsed.
    auto readAndParse = [](const std::string& text) {
        std::string bytes = text;
        Parse(bytes);
    };
    for (auto _ : state) {
        contentSeconds += Seconds([&] { Parse(content); });
        glbSeconds += Seconds([&] {
            // What `modelmanager inspect` does: one parse, the model read from the document.
            Sandbox::GlbModel model;
            Sandbox::GlbDocument document;
            std::string error;
            if (!document.Parse(glb, &error) || !Sandbox::ReadGlb(document, model, &error))
                std::abort();
            benchmark::DoNotOptimize(model);
        });
        recordsSeconds += Seconds([&] { readAndParse(records); });
        numbersSeconds += Seconds([&] { readAndParse(numbers); });
    }
    state.counters["glb_MB"] = static_cast<double>(glb.size()) / 1e6;
    state.counters["glb_ratio"] = glbSeconds / recordsSeconds;
    state.counters["glb_vs_numbers"] = glbSeconds / numbersSeconds;
    // The glb's own JSON parsed as an ordinary document (the glb's parse keeps its nodes apart).
    state.counters["glb_json_ratio"] = contentSeconds / recordsSeconds;
}

} // namespace

BENCHMARK(ManyMembers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(GlbOfManyNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
