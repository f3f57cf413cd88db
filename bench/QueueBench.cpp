// Scaling of the job queue: the same N PDF jobs (each a generated file with
// dead weight and Flate streams to recompress) run through a queue of one
// runner and through a queue of N runners, in the same run. The speed-up is
// reported as the counter "speedup" of the N-runner case (goal: 0.8 x N on N
// cores).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "jobs/Manager.h"
#include "jobs/PDFKompaxJob.h"

namespace {

namespace fs = std::filesystem;

// A per-process directory. Only its subdirectories are created, by Inputs and by the output
// folders the jobs are set to write to, and main deletes it at the end.
fs::path Scratch() {
    static const fs::path path =
        fs::temp_directory_path() / ("kompax-queue-bench-" + std::to_string(getpid()));
    return path;
}

// A 40-page file whose content streams are long and uncompressed, so the
// writer has real work (recompression) for every page.
std::string MakePdf(unsigned seed) {
    // The seed makes document k the same in every run.
    std::mt19937 rnd(seed);
    const int pages = 40;
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    auto add = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        // An object's number is its position in offsets, counting from 1. The order of the add
        // calls therefore fixes the numbering: catalog 1, pages 2, page i at 3 + 2i and its
        // contents at 4 + 2i, as kids lists.
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i) {
        add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
            std::to_string(4 + 2 * i) + " 0 R >>");
        std::string content;
        // 4000 random filled squares per page, stored without a filter so that recompression has
        // work to do.
        for (int k = 0; k < 4000; ++k)
            content +=
                std::to_string(rnd() % 600) + " " + std::to_string(rnd() % 780) + " 4 4 re f\n";
        add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
            "\nendstream");
    }
    size_t xref = pdf.size();
    // Each entry is exactly 20 bytes, as the cross-reference format requires.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Files are added up to count and never removed, so later calls reuse them. File k is made with
// seed k + 1.
const std::vector<std::string>& Inputs(unsigned count) {
    static std::vector<std::string> inputs;
    while (inputs.size() < count) {
        fs::create_directories(Scratch() / "in");
        fs::path path = Scratch() / "in" / ("doc" + std::to_string(inputs.size()) + ".pdf");
        std::ofstream(path, std::ios::binary) << MakePdf(static_cast<unsigned>(inputs.size()) + 1);
        inputs.push_back(path.string());
    }
    return inputs;
}

double RunJobs(unsigned runners, unsigned jobs) {
    // Each runner count gets its own output folder, emptied first so earlier iterations' files
    // don't pile up.
    fs::path out = Scratch() / ("out" + std::to_string(runners));
    fs::remove_all(out);
    auto config = std::make_shared<Orvane::KompaxConfig>();
    config->OutputHandling = 1;
    config->OutputDestination = out.string();
    config->SetFlag(Orvane::KompaxConfig::RecompressStreams, true);
    auto queue = Orvane::Queue::Manager::Create(runners);
    std::vector<std::shared_ptr<Orvane::PDFKompaxJob>> list;
    for (unsigned i = 0; i < jobs; ++i)
        list.push_back(std::make_shared<Orvane::PDFKompaxJob>(
            Orvane::FileManager::File(Inputs(jobs)[i]), config, false, nullptr));
    // Timing covers submitting the jobs up to the last one finishing, polled every millisecond.
    // Creating the jobs and shutting down are not timed.
    auto start = std::chrono::steady_clock::now();
    for (auto& job : list) queue->Submit(job, 0);
    // All jobs are queued before Start, so the runners begin with the full queue.
    queue->Start();
    for (auto& job : list)
        while (job->GetState() != Orvane::Queue::Job::kFinished)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    queue->Shutdown();
    return seconds;
}

void BM_Queue(benchmark::State& state) {
    const unsigned runners = static_cast<unsigned>(state.range(0));
    const unsigned jobs = static_cast<unsigned>(state.range(1));
    Inputs(jobs);
    double total = 0;
    for (auto _ : state) {
        double seconds = RunJobs(runners, jobs);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // Speedup needs the 1-runner mean, so the 1-runner case must run first, as Args registers it.
    // Example: 12 s with 1 runner and 2 s with 8 runners give speedup 6 and jobs_per_s 8 / 2 = 4.
    static double oneRunner = 0;
    double mean = total / static_cast<double>(state.iterations());
    if (runners == 1) oneRunner = mean;
    state.counters["jobs_per_s"] = jobs / mean;
    if (oneRunner > 0) state.counters["speedup"] = oneRunner / mean;
}

void Args(benchmark::internal::Benchmark* b) {
    // Both cases run the same n jobs. The n-runner case is added only when there is more than one
    // processor.
    unsigned n = std::max(1u, Orvane::Queue::ProcessorCount());
    b->Args({1, static_cast<long>(n)});
    if (n > 1) b->Args({static_cast<long>(n), static_cast<long>(n)});
}

// Three fixed iterations of the whole batch, each timed by RunJobs.
BENCHMARK(BM_Queue)->Apply(Args)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The scratch files are removed only after every benchmark has run.
    fs::remove_all(Scratch());
    return 0;
}
