#!/usr/bin/env bash
# An answer that carries a failure cannot be ignored at the boundaries: the configuration
# model, the engine's entries and phases, the option tags' setters, the command-line program's
# steps, the image encoder, its coders and the stream encoders under them, the JPEG 2000 coder,
# the resampler, the writer, the job queue and the PDF job, the file manager and the logging
# client; in a build with the window layers also the preferences' setters, the single-instance
# hand-over, the termination handler and the crash report. A source that drops them does not
# compile with the project's options, each dropped answer refused on its own line, while the
# same calls with their answers cast away explicitly compile. A few syntax checks: this costs
# seconds.
#
#   check-ignored-failures.sh SOURCE_DIR CXX_COMPILER [COMPILE_OPTION...] [-- WINDOW_OPTION...]
#
# WINDOW_OPTIONs (the toolkit's include folders and definitions) are given by a build with the
# window layers; without "--" their calls are not checked.
set -euo pipefail

[ $# -ge 2 ] || {
  echo "usage: check-ignored-failures.sh SOURCE_DIR CXX_COMPILER [COMPILE_OPTION...]" \
    "[-- WINDOW_OPTION...]" >&2
  exit 2
}
source_dir=$1 cxx=$2
shift 2
options=() window_options=() window=false
for option in "$@"; do
  if [ "$option" = "--" ] && ! $window; then
    window=true
  elif $window; then
    window_options+=("$option")
  else
    options+=("$option")
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One call per line; each answer carries a failure.
calls=(
  # The configuration model and its files.
  'config.Save(path, KompaxConfig::kFormXml)'
  'config.SaveToBytes(KompaxConfig::kFormXml, bytes)'
  'KompaxConfig::Load(path)'
  'KompaxConfig::LoadText(path, out)'
  'KompaxConfig::LoadXml(path, out)'
  'KompaxConfig::LoadBinary(path, out)'
  'KompaxConfig::LoadBytes(bytes, "where")'
  'KompaxConfig::LoadForm(bytes, KompaxConfig::kFormXml, "where")'
  'KompaxConfig::ImportVersion4(path)'
  'KompaxConfig::ImportVersion4Bytes(bytes, path)'
  'KompaxConfig::ReadVersion4Dictionary(bytes, "", dictionary)'
  'config.ToEngineOptions(tags)'
  'config.ToEngineOptionsUnlocked(tags)'
  'config.FromEngineOptions(tags)'
  'Orvane::WriteFileAtomically(path, bytes, 0600)'
  'Orvane::ReadFileLimited(path, 1024, bytes)'
  # The engine's entries and phases.
  'ets_optimize("in.pdf", "out.pdf", nullptr, nullptr, tags)'
  'ets_can_open("in.pdf", nullptr, nullptr)'
  'ets_open_reason("in.pdf", nullptr, nullptr)'
  'ets_optimize_with(backend, "in.pdf", "out.pdf", nullptr, nullptr, tags)'
  'ets_optimize_with(backend, run, "in.pdf", "out.pdf", nullptr, nullptr, tags)'
  'ets_can_open_with(backend, "in.pdf", nullptr, nullptr)'
  'ets_scan_phase(options, scanSteps)'
  'ets_process_phase("out.pdf", options, processSteps)'
  # The option tags.
  'etsopt_initialize(ets_option_table(), 0)'
  'etsopt_put(tags, "v", "true")'
  'etsopt_put_pointer(tags, "StatusCallbacks", &options)'
  'etsopt_putnode(tags, &tag, 1)'
  'etsopt_rdcmd(tags, "-v true", 0)'
  'etsopt_write(tags, stdout, 0)'
  'ets_parse_int("12", &number)'
  'ets_options_from_tags(&options, tags)'
  # The command-line program.
  'ParseCliArguments(0, nullptr)'
  'CliRun(0, nullptr, nullptr, stdout, stderr, false)'
  'temporary.Create("out.pdf", &bytes)'
  'temporary.Commit(&bytes)'
  # The image encoder's set-up and rows, the stream encoders under its coders, the JPEG 2000
  # coder.
  'encoder.Init(nullptr, 1, 7, 16, 16, 8, 3, false, false)'
  'encoder.SetQuality(75)'
  'encoder.WriteScanline(nullptr)'
  'encoder.Finish()'
  'flate.Setup(48, 3, true)'
  'flate.SetLevel(9)'
  'flate.WriteRow(nullptr)'
  'flate.Finish()'
  'jpeg.Setup(16, 16, 3, true, 2, 2)'
  'jpeg.SetQuality(75)'
  'jpeg.WriteRow(nullptr)'
  'jpeg.Finish()'
  'ets_encode_jpx(3, 16, 16, 8, 64, 32, nullptr, 0, 0.5f, &coded, "DeviceRGB")'
  'ets_jpx_code(3, 16, 16, nullptr, 64, 4, 0.5f, true, &coded, &bytes)'
  'target.Write(nullptr, 0)'
  'target.Seek(0)'
  'target.Skip(1)'
  # The resampler.
  'scale_do(scaler, nullptr, 8, 0, 1, &rows, 8, &number, &number)'
  'scale_flush(scaler, &rows, 8, &number, &number)'
  'scale_set_colour_table(scaler, nullptr, 1)'
  # The writer.
  'writer.Write("out.pdf")'
  'writer.FillField(0, 10, 1)'
  'ets_ftruncate(1, 0)'
  # The job queue and the PDF job.
  'job.GetImpl().SetRank(1)'
  'Orvane::Queue::CrashFilter(crash)'
  'Orvane::Queue::ContainException("type", "text")'
  'Orvane::Queue::CrashRecords::Read("record", bytes)'
  'Orvane::Queue::CrashRecords::Remove("record")'
  # File placement.
  'file.MoveTo(folder, true, Orvane::FileManager::kAddNumber)'
  'file.Rename("x.pdf", Orvane::FileManager::kReplace)'
  'file.MoveBack(Orvane::FileManager::kFailOnClash)'
  'file.AddSuffix("-x", Orvane::FileManager::kAddNumber)'
  'file.Open("w")'
  'file.Claim(true)'
  'folder.CreateTempFile()'
  'folder.CreateTempDirectory()'
  'folder.GetFile("x.pdf")'
  'folder.GetFileFor(file, true)'
  'Orvane::FileManager::GetTempDirectory()'
  'Orvane::FileManager::CreateTempDirectory()'
  'Orvane::FileManager::WriteOwnerRecord("folder")'
  # The logging client.
  'client.AddDestination(destination)'
  'client.AddFormatter(formatter)'
  'formatter->FormatForCurrentClient(fields, bytes)'
)

# The answers of virtual calls: GCC does not see a dropped [[nodiscard]] answer of a virtual
# call (it does for the answer of a class that is itself [[nodiscard]], as the file manager's
# Outcome), so with GCC as the project's compiler these are checked with clang++.
virtual_calls=(
  'coder.Begin(layout, output, &bytes)'
  'coder.SetQuality(75)'
  'coder.WriteRow(nullptr, &bytes)'
  'coder.Finish(&bytes)'
  'backend.ScanImages(document, options)'
  'backend.ProcessDocument("out.pdf", document, options)'
  'scanSteps.BuildObjectTable(options)'
  'processSteps.Write("out.pdf", options)'
  'job.Run()'
  'file.Remove()'
  'file.Create()'
  'folder.Create()'
  'formatter->Format(&client, fields, bytes)'
  'destination->Write(&client, message)'
)

# The window layers: the preferences' setters, the single-instance hand-over (the channel
# folder, the send), the termination handler, the crash report.
window_calls=(
  'prefs.SetShowDebug(true)'
  'prefs.SetCheckForUpdates(true)'
  'prefs.SetDaysBetweenChecks(7)'
  'prefs.SetSkippedVersion("4.5")'
  'prefs.SetLastCheckToday()'
  'prefs.SetBaseUrl("http://example.invalid/")'
  'prefs.SetDefaultConfig("Default")'
  'prefs.SetDumpOptions(true)'
  'prefs.SetSkipEncrypted(true)'
  'prefs.SetLastOutputDir("/tmp")'
  'Orvane::Instance::PrepareChannelFolder("/tmp/x", &bytes)'
  'Orvane::Instance::SendExecute("/tmp/x/s", "/a.pdf", Orvane::Instance::Limits(), &bytes)'
  'Orvane::InstallTerminationHandler(nullptr)'
  'report.Send()'
)

# source FILE STATEMENT...: a function whose parameters and locals are the calls' arguments,
# then the statements, the first on the line after the marker.
source() {
  local file=$1
  shift
  {
    echo '#include <cstdio>'
    echo '#include "common/FileManager.h"'
    echo '#include "common/LeftoverFolders.h"'
    echo '#include "config/AtomicFile.h"'
    echo '#include "config/KompaxConfig.h"'
    echo '#include "engine/EtsEngine.h"'
    echo '#include "engine/EtsEngineBackend.h"'
    echo '#include "engine/EtsProcessPhase.h"'
    echo '#include "engine/EtsScanPhase.h"'
    echo '#include "engine/cli/CliArguments.h"'
    echo '#include "engine/cli/CliOutputFile.h"'
    echo '#include "engine/cli/CliRun.h"'
    echo '#include "engine/encoders/EtsEncodeJpx.h"'
    echo '#include "engine/encoders/FlateStreamEncoder.h"'
    echo '#include "engine/encoders/ImageCodecEncoder.h"'
    echo '#include "engine/encoders/ImageCompress.h"'
    echo '#include "engine/encoders/JpegStreamEncoder.h"'
    echo '#include "engine/options/EtsOptionTable.h"'
    echo '#include "engine/scale/Scale.h"'
    echo '#include "engine/writer/PdfWriter.h"'
    echo '#include "jobs/CrashHandler.h"'
    echo '#include "jobs/PDFKompaxJob.h"'
    echo '#include "logging/ALFClient.h"'
    echo 'using Orvane::KompaxConfig;'
    echo 'void Calls(KompaxConfig& config, EtsTagSet* tags, EtsEngineBackend& backend,'
    echo '           EtsInputDocument& document, EtsScanSteps& scanSteps,'
    echo '           EtsProcessSteps& processSteps, CliTemporaryOutput& temporary,'
    echo '           PdfWriter& writer, ImageCompress& encoder, Orvane::PDFKompaxJob& job,'
    echo '           Orvane::FileManager::File& file, Orvane::FileManager::Directory& folder,'
    echo '           CALFClient& client, std::shared_ptr<CALFDestination> destination,'
    echo '           std::shared_ptr<CALFFormatter> formatter, const CALFMessagePtr& message,'
    echo '           ImageCodecEncoder& coder, ImageCodecOutput& output,'
    echo '           FlateStreamEncoder& flate, JpegStreamEncoder& jpeg, JpxMemoryTarget& target,'
    echo '           scale_state* scaler) {'
    echo '    const std::filesystem::path path("x.pdfkompax5");'
    echo '    std::string bytes;'
    echo '    std::shared_ptr<KompaxConfig> out;'
    echo '    KompaxConfig::Version4Dictionary dictionary;'
    echo '    EtsRunSettings run;'
    echo '    EtsOptions options;'
    echo '    EtsTag tag;'
    echo '    int number = 0;'
    echo '    Orvane::Queue::CrashContext crash;'
    echo '    Orvane::LogInfo::Map fields(ALF_LEVEL_ERROR);'
    echo '    ImageCodecLayout layout;'
    echo '    std::vector<uint8_t> coded;'
    echo '    uint8_t* rows = nullptr;'
    echo '    // The calls.'
    for statement in "$@"; do
      echo "    $statement;"
    done
    echo '}'
  } >"$file"
}

# window_source FILE STATEMENT...: as source, over the window layers' headers.
window_source() {
  local file=$1
  shift
  {
    echo '#include "app/ChannelFolder.h"'
    echo '#include "app/CrashReport.h"'
    echo '#include "app/SingleInstance.h"'
    echo '#include "app/Termination.h"'
    echo '#include "ui/Prefs.h"'
    echo 'void Calls(KompaxPrefs& prefs, wxDebugReportHTTP& report) {'
    echo '    std::string bytes;'
    echo '    // The calls.'
    for statement in "$@"; do
      echo "    $statement;"
    done
    echo '}'
  } >"$file"
}

# compile COMPILER SOURCE LOG [OPTION...]
compile() {
  local compiler=$1 file=$2 log=$3
  shift 3
  "$compiler" -std=c++17 -fsyntax-only -I"$source_dir" "${options[@]}" "$@" "$file" >"$log" 2>&1
}

# check NAME COMPILER CALL...: the calls compile with their answers cast away, and each one's
# dropped answer is refused on its own line. Answers the number of calls not refused. NAME
# "window" writes its sources over the window layers' headers.
check() {
  local name=$1 compiler=$2
  shift 2
  local list=("$@") explicit=() call i line first_line refused=0 write=source extra=()
  if [ "$name" = window ]; then
    write=window_source
    extra=("${window_options[@]}")
  fi
  for call in "${list[@]}"; do
    explicit+=("static_cast<void>($call)")
  done
  $write "$scratch/$name-explicit.cpp" "${explicit[@]}"
  if ! compile "$compiler" "$scratch/$name-explicit.cpp" "$scratch/$name-explicit.log" \
    "${extra[@]}"; then
    echo "FAIL: the calls do not compile even with their answers cast away:" >&2
    cat "$scratch/$name-explicit.log" >&2
    exit 1
  fi
  $write "$scratch/$name-dropped.cpp" "${list[@]}"
  if compile "$compiler" "$scratch/$name-dropped.cpp" "$scratch/$name-dropped.log" "${extra[@]}"; then
    echo "FAIL: ignoring the answers compiles ($compiler)" >&2
    exit 1
  fi
  first_line=$(grep -n '^    // The calls\.$' "$scratch/$name-dropped.cpp" | cut -d: -f1)
  first_line=$((first_line + 1))
  for i in "${!list[@]}"; do
    line=$((first_line + i))
    if ! grep -q "$name-dropped.cpp:$line:[0-9]*: error: .*\(unused-result\|nodiscard\)" \
      "$scratch/$name-dropped.log"; then
      echo "FAIL: ignoring the answer of ${list[$i]} is not refused ($compiler, line $line)" >&2
      refused=$((refused + 1))
    fi
  done
  return "$refused"
}

failures=0
check direct "$cxx" "${calls[@]}" || failures=$?
total=${#calls[@]}
if $window; then
  check window "$cxx" "${window_calls[@]}" || failures=$((failures + $?))
  total=$((total + ${#window_calls[@]}))
fi

virtual_cxx=$cxx
if ! "$cxx" --version 2>/dev/null | grep -q clang; then
  virtual_cxx=clang++
fi
if command -v "$virtual_cxx" >/dev/null; then
  check virtual "$virtual_cxx" "${virtual_calls[@]}" || failures=$((failures + $?))
  total=$((total + ${#virtual_calls[@]}))
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures of $total ignored answers were not refused" >&2
  exit 1
fi
echo "all $total ignored answers refused"
if ! command -v "$virtual_cxx" >/dev/null; then
  echo "clang++ is not installed: the answers of virtual calls were not checked" >&2
  [ "${KOMPAX_STRICT_TESTS:-}" = "1" ] && exit 1
  exit 77
fi
