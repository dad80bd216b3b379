#!/bin/sh
echo "not written yet"; exit 77
