# Sourced by every stage: the repository root as the working directory, strict
# mode, and the number of build jobs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck disable=SC2034 # for the stages that source this file
jobs=${JOBS:-$(nproc)}
