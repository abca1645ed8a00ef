KESTO [
	Title: "KESTO Voze"
	Date: 18-Dec-2026
	Name: zivu
	Version: 1.0.5.3.1
]
