#!/usr/bin/env bash
# Prepares IqStudio's working folder: config/config.ini naming the bundled isp21 sample,
# config/j2s_config.ini with the sample's conversion program, the AWB fit script in DLLs/,
# the sample's files, the icons and the 3D-LUT tool's backgrounds. The settings and the sample files are written only
# when absent, so the user's choices and saved files survive a rebuild.
# With BIN (the build's bin/), simulator/ gets links to its paramreport and pipesim and
# simulator/config/ to their default pages, renewed at every run; a file the user put
# in place of a link is left alone.
set -euo pipefail
work=${1:?usage: make-workdir.sh FOLDER [BIN]}
bin=${2:-}
top=$(cd "$(dirname "$0")/.." && pwd)
sample="$top/data/platforms/isp21"

mkdir -p "$work/config" "$work/icon" "$work/platforms/isp21"
for f in isp21_ui.json isp21_iq.json isp21_uapi.json; do
  if [ ! -e "$work/platforms/isp21/$f" ]; then
    cp "$sample/$f" "$work/platforms/isp21/$f"
  fi
done
if [ ! -e "$work/config/SensorList.json" ]; then
  cp "$sample/SensorList.json" "$work/config/SensorList.json"
fi
# The assistant's paths name the sample's live nodes.
if [ ! -e "$work/config/VevuzAssistant.ini" ]; then
  cp "$sample/VevuzAssistant.ini" "$work/config/VevuzAssistant.ini"
fi
# The Json2Bin tool's version list and the conversion program it names.
if [ ! -e "$work/config/j2s_config.ini" ]; then
  cp "$sample/j2s_config.ini" "$work/config/j2s_config.ini"
fi
if [ ! -e "$work/platforms/isp21/j2s_isp21" ]; then
  cp "$sample/j2s_isp21" "$work/platforms/isp21/j2s_isp21"
fi
# The 3A analyzer's statistics paths and its AWB report templates.
for f in aestats.ini awb_analyzer_config.ini awb_report_main.txt awb_report_light.txt awb_report_light_gain.txt; do
  if [ ! -e "$work/config/$f" ]; then
    cp "$sample/$f" "$work/config/$f"
  fi
done
cp -f "$top"/app/icons/circle_green.ico "$top"/app/icons/circle_red.ico \
  "$top"/app/icons/layout1.png "$top"/app/icons/layout2.png "$top"/app/icons/layout3.png "$work/icon/"
# The image viewer's navigation icons and the FEC page's delete icon (drawn by
# scripts/make-nav-icons.py), kept when present.
for f in arrow-back.ico arrow-forward.ico arrow-up.ico home.ico delete.ico; do
  if [ ! -e "$work/icon/$f" ]; then
    cp "$top/app/icons/$f" "$work/icon/$f"
  fi
done

# The 3D-LUT tool's curve-chart backgrounds (drawn by scripts/make-lut3d-backgrounds.py), kept when present.
mkdir -p "$work/background"
for f in h-hue_background.png sat-hue_background.png; do
  if [ ! -e "$work/background/$f" ]; then
    cp "$top/tools/lut3d/background/$f" "$work/background/$f"
  fi
done

# The AWB calibration's RGB-to-XY fit, which IqStudio runs from ./DLLs/.
mkdir -p "$work/DLLs"
cp -f "$top/calibration/awb/DLLs/rgb2xyMatrixCalib.py" "$work/DLLs/"

if [ ! -e "$work/config/config.ini" ]; then
  cat > "$work/config/config.ini" <<'INI'
[FirstRunConfig]
FirstRun=0

[NetworkConfig]
IP=127.0.0.1
PORT=6000

[PlatformSettings]
Platform0=VX7308
CurrentPlatformIdx=0

[VX7308]
Name=VX7308
Version0=VX7308_isp21

[VX7308_isp21]
Name=isp21
UIFilePath=./platforms/isp21/isp21_ui.json
DefaultIQPath=./platforms/isp21/isp21_iq.json

[Common]
CheckDifferent=1
INI
fi

link_unless_user_file() {
  local target=$1 link=$2
  if [ -L "$link" ] || [ ! -e "$link" ]; then
    ln -sfn "$target" "$link"
  fi
}
if [ -n "$bin" ]; then
  bin=$(cd "$bin" && pwd)
  mkdir -p "$work/simulator/config"
  for p in paramreport pipesim; do
    link_unless_user_file "$bin/$p" "$work/simulator/$p"
  done
  for f in config_full.html config_v2.html; do
    link_unless_user_file "$bin/pipesim_data/$f" "$work/simulator/config/$f"
  done
fi
