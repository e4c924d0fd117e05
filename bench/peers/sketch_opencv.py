#!/usr/bin/env python3
"""Times OpenCV's pencilSketch (grey and colour result) in-process on a photo.

Only the call is timed, after one warm-up; prints JSON with the median of RUNS calls.
usage: sketch_opencv.py PHOTO [RUNS]
"""
import json
import statistics
import sys
import time

import cv2


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: sketch_opencv.py PHOTO [RUNS]")
    img = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR)
    if img is None:
        sys.exit(f"cannot read {sys.argv[1]}")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    cv2.pencilSketch(img, sigma_s=60, sigma_r=0.07, shade_factor=0.05)
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        cv2.pencilSketch(img, sigma_s=60, sigma_r=0.07, shade_factor=0.05)
        times.append(time.perf_counter() - t0)
    print(json.dumps({"opencv": cv2.__version__, "threads": cv2.getNumThreads(),
                      "width": img.shape[1], "height": img.shape[0], "median_s": statistics.median(times)}))


if __name__ == "__main__":
    main()
