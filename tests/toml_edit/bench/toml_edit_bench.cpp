// Parse + render of a generated ~1 MB config-like file, beside toml++ parsing
// the same text in the same run. Prints the times, the ratio and the peak heap
// use of each as a multiple of the file size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "toml_edit/document.hpp"

namespace {

// Bytes live through the replaced operator new; g_peak is the highest g_current since measure last
// reset it.
std::size_t g_current = 0;
std::size_t g_peak = 0;

// A header in front of every block keeps its size for the count.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Each block carries its size in a header of alignof(std::max_align_t) bytes, which keeps the
// returned address aligned as malloc's was: a 40-byte request with a 16-byte header mallocs 56 and
// returns the block plus 16.
void* counted_alloc(std::size_t size) {
    auto* block = static_cast<char*>(std::malloc(size + kHeader));
    // operator new must throw rather than return null.
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    g_current += size;
    g_peak = std::max(g_peak, g_current);
    return block + kHeader;
}

// The size comes back from the header; null is ignored, as delete of null must be.
void counted_free(void* pointer) {
    if (pointer == nullptr) return;
    char* block = static_cast<char*>(pointer) - kHeader;
    g_current -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

std::string generated_config(std::size_t target) {
    std::string text =
        "# Generated Codex configuration\n"
        "model = \"gpt-5-codex\"\n"
        "model_provider = \"openai\"\n"
        "approval_policy = \"on-request\"  # ask first\n"
        "sandbox_mode = \"workspace-write\"\n\n"
        "[features]\nskills = true\nweb_search = false\n\n";
    char buffer[1024];
    // Whole blocks are added until the target is reached, so the text may pass it by up to one
    // block; each block's numbers differ, so no table name repeats.
    for (int i = 0; text.size() < target; ++i) {
        // A block must fit in the 1024-byte buffer, or snprintf cuts it short.
        std::snprintf(buffer, sizeof buffer,
                      "[projects.\"/home/user/src/project-%05d\"]\n"
                      "trust_level = \"trusted\"\n\n"
                      "# provider number %d\n"
                      "[model_providers.provider-%05d]\n"
                      "name = \"Provider %d\"\n"
                      "base_url = \"https://p%d.example.com/api/v1\"\n"
                      "env_key = \"PROVIDER_%d_KEY\"\n"
                      "wire_api = \"responses\"\n"
                      "request_max_retries = %d\n"
                      "query_params = { api-version = \"2025-04-01\", region = 'eu-%d' }\n\n"
                      "[mcp_servers.server-%05d]\n"
                      "command = \"npx\"\n"
                      "args = [\"-y\", \"@scope/server-%d\", \"--port\", \"%d\"]\n"
                      "env = { TOKEN = \"abc%d\", DEBUG = \"false\" }\n"
                      "startup_timeout_sec = %d.5\n"
                      "enabled = %s\n\n",
                      i, i, i, i, i, i, i % 7, i % 3, i, i, 8000 + i, i, 10 + i % 50, i % 2 ? "true" : "false");
        text += buffer;
    }
    return text;
}

struct Measure {
    double best_ms = 1e300;
    double median_ms = 0;
    std::size_t peak_bytes = 0;
};

template <class Run>
Measure measure(int rounds, Run run) {
    std::vector<double> times;
    Measure result;
    for (int i = 0; i < rounds; ++i) {
        // Resetting the peak to the live count before each round makes g_peak - base the most the
        // round itself held at once; the largest over all rounds is kept.
        const std::size_t base = g_current;
        g_peak = g_current;
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto stop = std::chrono::steady_clock::now();
        result.peak_bytes = std::max(result.peak_bytes, g_peak - base);
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(times.begin(), times.end());
    result.best_ms = times.front();
    // Times are sorted, so 15 rounds give index 7, the eighth of fifteen; an even count takes the
    // upper middle.
    result.median_ms = times[times.size() / 2];
    return result;
}

}  // namespace

// The plain, array and sized forms all go through the counter, so allocations by toml++ and the
// standard library are counted as well as toml_edit's.
void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* pointer) noexcept { counted_free(pointer); }
void operator delete[](void* pointer) noexcept { counted_free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_free(pointer); }

int main(int argc, char** argv) {
    // A non-numeric or zero argument gives atoi 0, raised to one round; without an argument there
    // are 15.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // The target is 1 << 20 = 1048576 bytes; megabytes is the actual size in those units.
    const std::string text = generated_config(1 << 20);
    const double megabytes = static_cast<double>(text.size()) / (1 << 20);

    std::size_t rendered_size = 0;
    const Measure ours = measure(rounds, [&] {
        auto parsed = toml_edit::Document::parse(text);
        if (!parsed) {
            std::fprintf(stderr, "toml_edit: %s\n", parsed.error().to_string().c_str());
            std::exit(1);
        }
        // Rendering an untouched document hands out its text without a copy.
        const std::string& rendered = parsed.document().render();
        rendered_size = rendered.size();
    });
    // The render must give back as many bytes as were parsed, or the run stops with exit code 1.
    if (rendered_size != text.size()) return 1;

    const Measure theirs = measure(rounds, [&] {
        auto table = toml::parse(text);
        if (table.empty()) std::exit(1);
    });

    std::printf("input: %zu bytes of config-like TOML, %d rounds\n", text.size(), rounds);
    // Throughput uses the best time: 1.0 MB parsed in 20 ms reads 50.0 MB/s; peak heap is divided
    // by the file size, so 3.00x means three times the input.
    std::printf("%-28s best %8.2f ms  median %8.2f ms  %7.1f MB/s  peak heap %5.2fx file\n",
                "toml_edit parse + render", ours.best_ms, ours.median_ms, megabytes / (ours.best_ms / 1000),
                static_cast<double>(ours.peak_bytes) / text.size());
    std::printf("%-28s best %8.2f ms  median %8.2f ms  %7.1f MB/s  peak heap %5.2fx file\n", "toml++ parse",
                theirs.best_ms, theirs.median_ms, megabytes / (theirs.best_ms / 1000),
                static_cast<double>(theirs.peak_bytes) / text.size());
    // A ratio above 1 means toml_edit took longer than toml++.
    std::printf("ratio toml_edit / toml++ (best times): %.2f\n", ours.best_ms / theirs.best_ms);
    return 0;
}
