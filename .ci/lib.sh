# Sourced by every stage: the repository root as the working directory, strict
# mode, and the number of build jobs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${JOBS:-$(nproc)}
