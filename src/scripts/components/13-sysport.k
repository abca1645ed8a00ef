KESTO [
	Title: "System port"
	Date: 18-Dec-2026
	Name: sysport
	Version: 1.0.5.3.1
]
