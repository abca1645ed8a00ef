KESTO [
	Title: "DH/DSA Encryption"
	Date: 18-Dec-2026
	Name: dhdsa
	Version: 1.0.5.3.1
]
