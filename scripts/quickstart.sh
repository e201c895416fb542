#!/usr/bin/env bash
# Quaverly quick start.
#
#   scripts/quickstart.sh main   install what is needed, build the optimised tree
#                                (plug-in, host, tools, benchmarks) and run the main job
#   scripts/quickstart.sh test   install what is needed, build the optimised tree
#                                with the default compiler and its tests and run the
#                                whole suite there; build the sanitizer tree
#                                (AddressSanitizer + UndefinedBehaviorSanitizer, fuzz
#                                targets) and run the whole suite again; then build the
#                                threaded suites (engine core, DSP modules, patch
#                                streams, scripts, meters, streaming, plug-in, render
#                                to file) with ThreadSanitizer and run them
#   scripts/quickstart.sh deps   only install what is needed
#
# Runs on a fresh Debian 12 machine as root (or as a user with sudo).
# zenity is not needed; when it is installed, the editor's file dialogs and
# message boxes ask it on a real display.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config python3 bison
    clang libclang-rt-14-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev libdeflate-dev libfreetype-dev libxerces-c-dev libfftw3-dev libboost-dev
    libsndfile1-dev libsamplerate0-dev libpng-dev fonts-dejavu-core
    libxcb1-dev libxcb-keysyms1-dev xvfb xauth
    valgrind dpf-plugins-vst timgm6mb-soundfont
)

install_deps() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs() {
    nproc 2>/dev/null || echo 2
}

# Tests spend much of their time waiting (timers, threads, child processes),
# so twice as many run at once as there are cores.
test_jobs() {
    echo $(($(jobs) * 2))
}

# The optimised tree users build (the main command's), with the default
# compiler and the tests: the suite runs against the code as it ships. The
# tree is shared with the main command, so running both builds the
# libraries once; benchmarks stay as the main command left them (off in a
# fresh tree).
build_release_tests() {
    cmake -S . -B build/release -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DQUAVERLY_TESTS=ON
    cmake --build build/release
}

# The X11 tests need a display: one virtual display for the whole run
# (without xvfb-run they skip themselves).
with_display() {
    if command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

run_release_tests() {
    with_display ctest --test-dir build/release --output-on-failure --timeout 600 -j "$(test_jobs)"
}

# The sanitizer tree. Line tables are all the reports need (file and line of
# every frame) and build faster than full debug information.
build_test() {
    cmake -S . -B build/test -G Ninja \
        -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
        -DQUAVERLY_SANITIZE=ON -DQUAVERLY_FUZZ=ON -DQUAVERLY_TESTS=ON -DQUAVERLY_BENCH=OFF
    cmake --build build/test
}

run_tests() {
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    with_display ctest --test-dir build/test --output-on-failure --timeout 600 -j "$(test_jobs)"
}

# The engine core's threaded paths (the second render thread, the suspend
# protocol's private render thread, the background worker), the DSP
# modules' send input ring, the send effects' activity and the convolution's
# hand-overs, the patch streams used on two threads at once, the legacy
# patch loader's busy flags, the script
# message text, the level meters read while they are fed, the streaming
# worker feeding real-time voices, the plug-in's audio and control threads
# and the render-to-file worker beside a running host under
# ThreadSanitizer: a second, small tree with only those test programs.
TSAN_SUITES=(
    engine/core/quaverly_engine_core_tests
    engine/dsp/quaverly_engine_dsp_tests
    engine/patchfiles/quaverly_engine_patchfiles_tests
    engine/patchxml/quaverly_engine_patchxml_tests
    engine/content/quaverly_engine_content_tests
    engine/script/quaverly_engine_script_tests
    engine/effects/quaverly_engine_effects_tests
    extensions/convolution/quaverly_extensions_convolution_tests
    engine/base/quaverly_engine_base_tests
    engine/render/quaverly_engine_render_tests
    plugin/quaverly_plugin_tests
    VODivevoUI/quaverly_VODivevoUI_tests
)

build_tsan() {
    cmake -S . -B build/tsan -G Ninja \
        -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
        -DQUAVERLY_TSAN=ON -DQUAVERLY_TESTS=ON -DQUAVERLY_BENCH=OFF
    cmake --build build/tsan --target "${TSAN_SUITES[@]##*/}"
}

# Each suite runs as several processes at once, each taking its share of
# the tests (GoogleTest's sharding), one suite after the other; a share that
# fails shows its whole output.
run_tsan_tests() {
    mkdir -p build/tsan/test-tmp
    local shards suite i failed=0
    shards=$(test_jobs)
    for suite in "${TSAN_SUITES[@]}"; do
        local pids=() logs=()
        for ((i = 0; i < shards; ++i)); do
            logs+=("build/tsan/test-tmp/${suite##*/}.$i.log")
            GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
                QUAVERLY_TEST_TMP="$ROOT/build/tsan/test-tmp" \
                TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
                "build/tsan/tests/$suite" --gtest_brief=1 > "${logs[$i]}" 2>&1 &
            pids+=($!)
        done
        for i in "${!pids[@]}"; do
            if wait "${pids[$i]}"; then
                echo "${logs[$i]##*/}: $(tail -n 1 "${logs[$i]}")"
            else
                failed=1
                echo "== ${logs[$i]##*/} failed:"
                cat "${logs[$i]}"
            fi
            rm -f "${logs[$i]}"
        done
    done
    return $failed
}

build_release() {
    cmake -S . -B build/release -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DQUAVERLY_TESTS=OFF -DQUAVERLY_BENCH=ON
    cmake --build build/release
}

# Records the built tree's installation and content folders in the settings
# store (per-machine key, $QUAVERLY_CONFIG_DIR or ~/.config/Quaverly), so the
# first run starts without asking for them. Folders already recorded and
# present are kept.
setup_folders() {
    local tool=build/release/engine/content/quaverly-setup-folders
    if [ -x "$tool" ]; then
        "$tool" "$ROOT/build/release/Quaverly" "$ROOT/build/release/Quaverly/Content"
    fi
}

# The General MIDI sound set: the SoundFont of the timgm6mb-soundfont
# package converted into the content folder setup_folders registers, when
# it is missing or older than the SoundFont or the tool.
SOUNDFONT=/usr/share/sounds/sf2/TimGM6mb.sf2
CONTENT=build/release/Quaverly/Content
make_content() {
    local tool=build/release/tools/quaverly-gm-content multi=$CONTENT/Default/GM.zqm
    if [ ! -x "$tool" ] || [ ! -f "$SOUNDFONT" ]; then
        echo "No General MIDI content: $tool or $SOUNDFONT is missing"
        return
    fi
    if [ ! -f "$multi" ] || [ "$SOUNDFONT" -nt "$multi" ] || [ "$tool" -nt "$multi" ]; then
        "$tool" --sf2 "$SOUNDFONT" --out "$CONTENT"
    fi
}

run_main() {
    make_content
    if [ -x build/release/tools/quaverly-render ] && [ -f examples/gm-demo.mid ]; then
        build/release/tools/quaverly-render examples/gm-demo.mid build/release/gm-demo.wav
        echo "Rendered examples/gm-demo.mid to build/release/gm-demo.wav"
    elif [ -x build/release/tools/quaverly-render ] && [ -f examples/demo.mid ]; then
        build/release/tools/quaverly-render examples/demo.mid build/release/demo.wav
        echo "Rendered examples/demo.mid to build/release/demo.wav"
    elif [ -x build/release/host/quaverly-host ] && [ -f build/release/plugin/libquaverly.so ]; then
        # A chord through the plug-in, written beside the build (not into the repository).
        build/release/host/quaverly-host build/release/plugin/libquaverly.so build/release/quaverly.wav \
            -n 60,100,0,1 -n 64,90,0.25,0.75 -n 67,80,0.5,0.5
    else
        echo "Built: $(find build/release -maxdepth 3 -type f \( -name '*.so' -o -name '*_bench' -o -perm -u+x -name 'quaverly*' \) | sort | tr '\n' ' ')"
    fi
}

case "${1:-}" in
    deps) install_deps ;;
    test)
        install_deps
        build_release_tests; run_release_tests
        build_test; run_tests
        build_tsan; run_tsan_tests
        ;;
    main) install_deps; build_release; setup_folders; run_main ;;
    *) echo "usage: $0 main|test|deps" >&2; exit 2 ;;
esac
