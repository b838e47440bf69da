#!/usr/bin/env bash
# Installs what is missing, builds the console, lays out its program folder and starts it.
# RAVLIN_FOLDER chooses the folder (default: program/ in this checkout);
# A new folder's administrator password: asked for on a terminal (not shown), or read from the
# file RAVLIN_ADMIN_PASSWORD_FILE names (first line), so it never stands in a command line or
# the shell's history; RAVLIN_ADMIN_PASSWORD still works for older scripts. Else generated.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DRAVLIN_BUILD_TESTS=OFF -DRAVLIN_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)"

folder="${RAVLIN_FOLDER:-$PWD/program}"
mkdir -p "$folder"
cmake --install build-release --prefix "$folder" >/dev/null

if [ ! -f "$folder/data.db" ]; then
  password="${RAVLIN_ADMIN_PASSWORD:-}"
  if [ -z "$password" ] && [ -n "${RAVLIN_ADMIN_PASSWORD_FILE:-}" ]; then
    IFS= read -r password < "$RAVLIN_ADMIN_PASSWORD_FILE" || true
  fi
  if [ -z "$password" ] && [ -t 0 ]; then
    read -r -s -p "Choose the password of the administrator 'admin': " password; echo
  fi
  generated=""
  if [ -z "$password" ]; then
    password="$(head -c 12 /dev/urandom | base64 | tr -d '/+=')"
    generated=1
  fi
  printf '%s\n' "$password" | "$folder/ravlin-initdb" "$folder" --demo --admin-password-stdin
  echo "Program folder: $folder"
  if [ -n "$generated" ]; then
    echo "Log in as 'admin' with the password generated for this folder: $password"
    echo "(shown once; change it in the console's password dialog)"
  else
    echo "Log in as 'admin' with the password you chose."
  fi
  cat <<EXAMPLE
The command line works on the same folder, for example:
  printf '考生号,姓名,密码,身份证号\\n3001,周一,pw1,\\n3002,吴二,pw2,\\n' > class.csv
  '$folder/ravlin-admin' --folder '$folder' examinees import class.csv
  '$folder/ravlin-admin' --folder '$folder' slots create --name 期末考试 --random 800 --categories 单字,双字 --roster all
  '$folder/ravlin-admin' --folder '$folder' slots list
EXAMPLE
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here. Run the console under a virtual one:"
  echo "  cd '$folder' && xvfb-run -a -s '-screen 0 1600x900x24' ./RavlinConsole"
  exit 0
fi
cd "$folder"
exec ./RavlinConsole
